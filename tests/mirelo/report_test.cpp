// The console report and the output files, over offsets set by hand.
#include <gtest/gtest.h>

#include "test_util.h"

using namespace mirelo;
using namespace mirelo_test;

namespace {

// Frame 1: two rows, the first the wider; frame 2: no row; frame 3: a one-link row, then a
// row of zeros that ends the frame's report before its third row.
const char network[] =
    "3;30;6;1;4;25;0;0;0\n"
    "1;64;2;0\npaths:\n1;2;3\n1;4\nsplits:\n"
    "2;32;0;0\npaths:\nsplits:\n"
    "3;16;3;0\npaths:\n6\n0\n5\nsplits:\n";

// Tables parsed from the network text above, options that send every output file to dir/run, and
// offsets written by hand where a solved window loop would leave them; o.output points into base,
// so it is valid only while this same object lives.
struct report_setup {
  tables_ptr t;
  std::string dir;
  std::string base;
  options o;
  window_loop w;

  report_setup() : t(fresh_tables()), dir(temp_dir()), base(dir + "/run") {
    write_file(dir + "/net.txt", network);
    // The parser's stderr is captured and dropped so that each test's own capture holds only the
    // report.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_input_file(t.get(), (dir + "/net.txt").c_str()), 0);
    testing::internal::GetCapturedStderr();
    apply_options(&o, t.get());
    // With an output base given, build_file_names derives the four names the tests read back:
    // run.off, run.mtx, run.plt and run.rlt.
    o.output_given = true;
    o.output = base.c_str();
    EXPECT_EQ(build_file_names("prog", &o), 0);
    t->ctx = smt::mk_context();
    t->ynat = smt::mk_type(t->ctx, "int");
    load_config(t.get(), 1, 3);
    // Each triple is frame, link, offset: frame 1 gets 1, 2, 5, 2 on links 1 to 4, and frame 3
    // gets 9 and 7 on links 5 and 6, which are the rows of the generated offset matrix below;
    // frame 2 gets none.
    const int solved[][3] = {{1, 1, 1}, {1, 2, 2}, {1, 3, 5}, {1, 4, 2}, {3, 6, 7}, {3, 5, 9}};
    for (const auto& s : solved) t->offset[s[0]][s[1]] = s[2];
    // The loop's results are set directly: finished code 1 makes the results file start with sat,
    // and bt_count 2 and the 3.0 seconds reappear in the console and .rlt text.
    w.finished_code = 1;
    w.bt_count = 2;
    w.schedule_synthesis_time = 3.0;
    // Both times keep their trailing newline, which the results file prints as it stands.
    std::snprintf(w.check_start_time, name_size, "Tue Dec 15 03:00:00 2026\n");
    std::snprintf(w.check_end_time, name_size, "Tue Dec 15 03:00:03 2026\n");
  }

  // The run's tail as main has it; returns the status of the file writers.
  int report(std::string* out, std::string* err, bool console = true) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // prepare_report runs even when the console report is skipped, and the matrix file comes out
    // the same either way, as the last test shows.
    prepare_report(t.get());
    if (console) print_report(t.get(), w);
    // Returns 1 when any file fails to open or to be written, and 0 otherwise; a failed file does
    // not stop the files after it.
    const int status = write_output_files(t.get(), o, w);
    print_closing_counters(w, o);
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return status;
  }
};

TEST(Report, ConsoleAndFiles) {
  report_setup s;
  std::string out, err;
  EXPECT_EQ(s.report(&out, &err), 0);
  const std::string b = s.dir + "/run";
  EXPECT_EQ(err,
            "\nframe-mask matrix (3x6):\n1 1 1 1 0 0 \n0 0 0 0 0 0 \n0 0 0 0 1 1 \n"
            "\ngenerated offset matrix (3x6):\n1 2 5 2 0 0 \n0 0 0 0 0 0 \n0 0 0 0 9 7 \n");
  EXPECT_EQ(out,
            "\n number of frames: 3 \n available bandwidth: 30 \n finished code: 1\n"
            " absolute utiliztion link_1: 1 \n absolute utiliztion link_2: 1 \n"
            " absolute utiliztion link_3: 1 \n absolute utiliztion link_4: 1 \n"
            " absolute utiliztion link_5: 1 \n absolute utiliztion link_6: 1 \n"
            "VL 1, Frame Length: 64\n1 2 3 \n1 5 4 \n400 \n1 4 \n1 2 1 \n100 \n\n"
            "VL 2, Frame Length: 32\n\n"
            "VL 3, Frame Length: 16\n6 \n7 7 0 \n0 \n\n"
            "Generate Offset File " +
                b +
                ".off\n  --> start\n  --> finished\n"
                "Generate Matrix File " +
                b +
                ".mtx\n  --> start\n  --> finished\n"
                "Generate GNUplot file " +
                b +
                ".plt \n  --> start\n  --> finished\n"
                "Generate Results file " +
                b +
                ".rlt \n  --> start\n  --> finished\n"
                "max_bt_ctr: 0\nbt_count: 2\nenable_user_dependent_flag: 0\nmax_util: 0\n");
  // One line per link, holding its offsets in frames 1, 2 and 3, with zero where the frame has
  // none: link 5 carries only frame 3's 9.
  EXPECT_EQ(read_file(b + ".off"), "1;1;0;0;\n2;2;0;0;\n3;5;0;0;\n4;2;0;0;\n5;0;0;9;\n6;0;0;7;\n");
  // The widest row counts, not the last one.
  EXPECT_EQ(read_file(b + ".mtx"), "1;400\n2;0\n3;0\n");
  // The plot reads columns 2 to 4 of the offset file, one per frame, labelled 1 to 3.
  EXPECT_EQ(read_file(b + ".plt"),
            "set terminal postscript;\nset output \"plot.ps\"; \nset datafile separator\";\"; \n"
            "plot \"" +
                b + ".off\" using 1:2:(\"1\") with labels notitle, \\\n \"" + b +
                ".off\" using 1:3:(\"2\") with labels notitle, \\\n \"" + b +
                ".off\" using 1:4:(\"3\") with labels notitle \n ");
  EXPECT_EQ(read_file(b + ".rlt"),
            "sat\nYICES Schedule Synthesis Time: 3.000000\nConstraints Generation Time: 0.000000\n"
            "frames: 3, time: 30, switch_mem: 4, end_to_end: 25\n"
            " absolute utiliztion link_1: 1 \n absolute utiliztion link_2: 1 \n"
            " absolute utiliztion link_3: 1 \n absolute utiliztion link_4: 1 \n"
            " absolute utiliztion link_5: 1 \n absolute utiliztion link_6: 1 \n"
            "\n Check Start Time: Tue Dec 15 03:00:00 2026\n Check End Time: Tue Dec 15 03:00:03 2026\n"
            "max_bt_ctr: 0\nbt_count: 2\n");
  // The 400 written to the matrix file is also left in the tables as frame 1's latency.
  EXPECT_EQ(s.t->latency[1], 400);
}

TEST(Report, NoWindowSolvedWritesOnlyTheResultsFile) {
  report_setup s;
  s.w.finished_code = 0;
  std::string out, err;
  EXPECT_EQ(s.report(&out, &err), 0);
  const std::string b = s.dir + "/run";
  // With finished code 0, none of the offset, matrix or plot files is created, yet the status is
  // still 0.
  EXPECT_FALSE(file_exists(b + ".off") || file_exists(b + ".mtx") || file_exists(b + ".plt"));
  EXPECT_EQ(read_file(b + ".rlt").substr(0, 6), "unsat\n");
  EXPECT_NE(out.find(" finished code: 0\n"), std::string::npos);
}

TEST(Report, InconsistentContextShowsNoOffsets) {
  report_setup s;
  smt::assert_formula(s.t->ctx, smt::mk_false(s.t->ctx));
  std::string out, err;
  EXPECT_EQ(s.report(&out, &err), 0);
  // The false assertion leaves the context inconsistent, so the offset matrix prints no rows and
  // the offset file is empty, although offsets were set by hand.
  EXPECT_EQ(err.substr(err.find("\ngenerated")), "\ngenerated offset matrix (3x6):\n");
  EXPECT_EQ(read_file(s.dir + "/run.off"), "");
}

TEST(Report, OutputFileThatCannotBeOpened) {
  report_setup s;
  std::snprintf(s.o.off_name, name_size, "%s", (s.dir + "/absent/run.off").c_str());
  std::string out, err;
  EXPECT_EQ(s.report(&out, &err), 1);
  EXPECT_EQ(err.substr(err.size() - 23), "Error, file not found \n");
  // A file that cannot be opened fails before its Generate line is printed, unlike the write
  // failure below.
  EXPECT_EQ(out.find("Generate Offset File"), std::string::npos);
  EXPECT_NE(out.find("Generate Matrix File"), std::string::npos);  // the run goes on
}

// A write that fails (a full disk) is reported like a failed open, in place of the
// "finished" line, and the files after it are still written.
TEST(Report, OutputFileThatCannotBeWritten) {
  report_setup s;
  std::snprintf(s.o.mtx_name, name_size, "/dev/full");
  std::string out, err;
  // Without the console report, stderr holds nothing but the one error line.
  EXPECT_EQ(s.report(&out, &err, false), 1);
  EXPECT_EQ(err, "Error, file not found \n");
  EXPECT_NE(out.find("Generate Matrix File /dev/full\n  --> start\nGenerate GNUplot file "),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(s.base + ".plt").substr(0, 24), "set terminal postscript;");
}

// The Matrix File needs no console report before it.
TEST(Report, MatrixFileWithoutTheConsoleReport) {
  report_setup s;
  std::string out, err;
  EXPECT_EQ(s.report(&out, &err, false), 0);
  EXPECT_EQ(out.find("VL 1"), std::string::npos);
  EXPECT_EQ(read_file(s.base + ".mtx"), "1;400\n2;0\n3;0\n");
}

}  // namespace
