// The per-VL report, the abort timeout and the end of the context.
#include <unistd.h>

#include <csignal>
#include <string>

#include "test_util.h"

using namespace dovrin;
using namespace dovrin_test;

namespace {

// Writes a route into path_matrix[frame][row], one link per q from 1 upward in column 1. Entries
// past the list are left as they are, which is zero in a fresh state.
void set_row(state& st, int frame, int row, std::initializer_list<int> links) {
  int q = 1;
  for (int l : links) st.path_matrix[frame][row][q++][1] = l;
}

}  // namespace

// Without path delays a row's latency is its hop count times the frame length; the VL
// reports its largest row.
TEST(Report, LatencyIsTheLargestRowLatency) {
  // Both orders of the two rows are tried, so the largest row is chosen wherever it stands.
  for (bool longer_first : {true, false}) {
    state_ptr st = new_state();
    st->max_links = 20;
    st->max_number_frames = 2;
    // Frame 2 has no rows, so its latency is 0 whatever its length.
    st->length[1] = 5;
    st->length[2] = 9;
    st->alternative_selected[1] = st->alternative_selected[2] = 1;
    // Eight hops at length 5 give 40, more than the five-hop row's 25, so the VL reports 40.
    set_row(*st, 1, longer_first ? 1 : 2, {1, 2, 3, 4, 5, 6, 7, 8});
    set_row(*st, 1, longer_first ? 2 : 1, {11, 12, 13, 14, 15});
    options opt;
    auto s = capture([&] {
      // prepare_report fills the latencies that print_report prints and that are read from the
      // state below.
      prepare_report(*st, opt);
      print_report(*st, opt);
      return 0;
    });
    const std::string rows = longer_first ? "1 2 3 4 5 6 7 8 E2E queueing: 0, E2E hops: 8 \n"
                                            "11 12 13 14 15 E2E queueing: 0, E2E hops: 5 \n"
                                          : "11 12 13 14 15 E2E queueing: 0, E2E hops: 5 \n"
                                            "1 2 3 4 5 6 7 8 E2E queueing: 0, E2E hops: 8 \n";
    EXPECT_NE(s.out.find("VL 1, Frame Length: 5\n" + rows +
                         "VL 1 E2E Latency = 40 \n\n"
                         "VL 2, Frame Length: 9\nVL 2 E2E Latency = 0 \n\n"),
              std::string::npos)
        << s.out;
    EXPECT_EQ(st->latency[1], 40);
    EXPECT_EQ(st->latency[2], 0);
  }
}

TEST(Report, InterruptedCheckIsRecordedAsTimeout) {
  auto net = read_network(fixture("net.topology"), fixture("net.messages"));
  build_constraints(*net);
  // With the handler installed, raising SIGALRM does not end the process as the default action
  // would.
  run::install_alarm_handler();
  // The value 3 only appears in the printed message, since no real alarm is set.
  net->opt.abort_timeout = 3;  // reported; the test raises the signal itself
  net->opt.u_given = true;
  std::snprintf(net->opt.rlt_file, sizeof net->opt.rlt_file, "%s/net.rlt", net->dir.c_str());
  std::raise(SIGALRM);
  auto s = capture([&] {
    solve(*net->st, net->opt);
    prepare_report(*net->st, net->opt);
    print_report(*net->st, net->opt);
    const int status = write_results_file(*net->st, net->opt);
    print_closing_line(*net->st);
    return status;
  });
  // run::timeout is process-wide, so it is reset here to keep later tests from seeing this
  // timeout.
  run::timeout = 0;
  EXPECT_EQ(s.status, 0);
  // The interrupted check is reported as unsat, followed by the abort message.
  EXPECT_NE(s.out.find("--> check\n --> unsat\naborted after 3 seconds\nIt\u2019s "), std::string::npos)
      << s.out;
  EXPECT_EQ(net->st->finished_code, 0);
  // The results file records status 0 and the word timeout.
  EXPECT_EQ(read_file(net->opt.rlt_file), "0\ntimeout\n");
  EXPECT_EQ(s.out.substr(s.out.size() - 7), "unsat \n");
}

TEST(Report, DeletingTheContextCancelsThePendingAlarm) {
  auto net = read_network(fixture("net.topology"), fixture("net.messages"));
  run::install_alarm_handler();
  // One hundred seconds is long enough that the alarm cannot fire during the test.
  alarm(100);
  delete_context(*net->st);
  EXPECT_EQ(net->st->ctx, nullptr);
  // alarm(0) returns the seconds left on the previous alarm, so 0 shows that none was still
  // pending.
  EXPECT_EQ(alarm(0), 0u);
}

// Frames as long as the reader accepts: every sum, path delay and latency is reported exactly.
TEST(Report, LengthsAtTheLimitAreReportedExactly) {
  const std::string x = std::to_string(length_limit);
  // Four frames, all at length_limit, with frame 3 taking two paths; frames 1, 2 and 4 each cross
  // link 3, which gives the burst of 3 * l checked below.
  const std::string messages = "4;1000;6;1;4;100;0;0;0\n1;" + x + ";1;0;0 paths: 1;3;4 splits:\n2;" + x +
                               ";1;0;0 paths: 2;3;6 splits:\n3;" + x +
                               ";2;0;0 paths: 5;4;0 5;6;0 splits:\n4;" + x + ";1;0;0 paths: 1;3;6 splits:\n";
  auto net = read_network(fixture("net.topology"), messages);
  build_constraints(*net, -1, -1, true);
  net->opt.u_given = true;
  auto s = capture([&] {
    solve(*net->st, net->opt);
    prepare_report(*net->st, net->opt);
    print_report(*net->st, net->opt);
    return 0;
  });
  const state& st = *net->st;
  // Values are read only when the check was satisfiable, finished_code 1.
  ASSERT_EQ(st.finished_code, 1);
  // l is a long, so products such as 5 * l are computed in long.
  const long l = length_limit;
  EXPECT_EQ(st.burst_link[3], 3 * l);
  EXPECT_EQ(st.max_burst[3], 2 * l);
  EXPECT_EQ(st.queue_out_link[6], l);
  EXPECT_EQ(st.path_delay[1][6], 2 * l);
  EXPECT_EQ(st.latency[1], 5 * l);
  EXPECT_NE(s.out.find("VL 1 E2E Latency = " + std::to_string(5 * l) + " \n"), std::string::npos) << s.out;
}

// With a single frame the assignment script's plot command is its last element alone.
TEST(Report, AssignmentScriptOfOneFrame) {
  // One frame and three links fix the plot ranges: links 1..3 on x and frames 1..1 on y.
  state_ptr st = new_state();
  st->max_number_frames = 1;
  st->max_links = 3;
  options opt;
  const std::string dir = temp_dir();
  std::snprintf(opt.mtx_ass_file, sizeof opt.mtx_ass_file, "%s/one.mtx.ass", dir.c_str());
  std::snprintf(opt.plt_ass_file, sizeof opt.plt_ass_file, "%s/one.plt.ass", dir.c_str());
  std::snprintf(opt.plt_lat_file, sizeof opt.plt_lat_file, "%s/one.plt.lat", dir.c_str());
  std::snprintf(opt.plt_buf_file, sizeof opt.plt_buf_file, "%s/one.plt.buf", dir.c_str());
  // Only the four plot file names are set, and writing them must return status 0.
  EXPECT_EQ(capture([&] { return write_gnuplot_files(*st, opt); }).status, 0);
  EXPECT_EQ(read_file(opt.plt_ass_file),
            "set terminal postscript;\nset output \"plot-assignment.ps\"; \nset datafile separator\";\"; \n"
            "set pointsize 2; \nset title \"Virtual Link to Dataflow Link Relation\" ;\n"
            "set xlabel \"Dataflow Link IDs\" ;\nset ylabel \"Virtual Link IDs\" ;\n"
            "plot [1:3] [1:1] \"" +
                std::string(opt.mtx_ass_file) + "\" using 1:2 pt 5 notitle \n ");
}

// The matrix files need no console report before them: the latencies and data loads are
// read and computed in the step before it.
TEST(Report, MatrixFilesWithoutTheConsoleReport) {
  auto net = read_network(fixture("net.topology"), fixture("net.messages"));
  build_constraints(*net, -1, 100, true);
  net->opt.u_given = true;
  options& opt = net->opt;
  std::snprintf(opt.mtx_lat_file, sizeof opt.mtx_lat_file, "%s/net.mtx.lat", net->dir.c_str());
  std::snprintf(opt.mtx_ass_file, sizeof opt.mtx_ass_file, "%s/net.mtx.ass", net->dir.c_str());
  std::snprintf(opt.mtx_buf_file, sizeof opt.mtx_buf_file, "%s/net.mtx.buf", net->dir.c_str());
  auto s = capture([&] {
    solve(*net->st, opt);
    prepare_report(*net->st, opt);
    // print_report is left out: prepare_report alone must give what the matrix files need.
    return write_matrix_files(*net->st, opt);
  });
  EXPECT_EQ(s.status, 0);
  // No console report was printed before the files were written.
  EXPECT_EQ(s.out.find("E2E Latency"), std::string::npos);
  for (const char* suffix : {"lat", "ass", "buf"})
    EXPECT_EQ(read_file(net->dir + "/net.mtx." + suffix),
              fixture((std::string("expected/sat.mtx.") + suffix).c_str()))
        << suffix;
}
