#include "plot_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::string plot_name(const std::string& name) {
  FILE* f = std::tmpfile();
  run::put_plot_name(f, name.c_str());
  std::rewind(f);
  std::string s;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

struct written_name {
  const char* name;
  const char* written;
};

const written_name cases[] = {
    // Names without a backquote, double quote, backslash or line end keep their double quotes.
    {"net.messages.mtx.lat", "\"net.messages.mtx.lat\""},
    {"/tmp/a b/$x@y;#.off", "\"/tmp/a b/$x@y;#.off\""},
    {"it's.off", "\"it's.off\""},
    {"'a.off", "\"'a.off\""},
    {"\x01\t\r\x7f\x80\xff.off", "\"\x01\t\r\x7f\x80\xff.off\""},
    // Each character that double quotes would read turns the name to single quotes.
    {"a`touch pwned`.off", "'a`touch pwned`.off'"},
    {"a\"b.off", "'a\"b.off'"},
    {"a\\nb.off", "'a\\nb.off'"},
    // Inside single quotes a quote after another character is doubled; one that would begin a
    // piece or follow a quote is joined in, in double quotes.
    {"it's\\.off", "'it''s\\.off'"},
    {"'a\\b.off", "''.\"'\".'a\\b.off'"},
    {"'a\"b.off", "''.\"'\".'a\"b.off'"},
    {"'a`touch pwned`.off", "''.\"'\".'a`touch pwned`.off'"},
    {"'a`b'c''.off", "''.\"'\".'a`b''c'''.\"'\".'.off'"},
    {"a\\''", "'a\\'''.\"'\".''"},
    {"''`", "''.\"''\".'`'"},
    // A line end is joined in the same way, and so is a quote right after it.
    {"a\nsystem \"touch pwned\"\n.off", "'a'.\"\\n\".'system \"touch pwned\"'.\"\\n\".'.off'"},
    {"\n", "''.\"\\n\".''"},
    {"a\n'b`.off", "'a'.\"\\n'\".'b`.off'"},
    {"a'\n''\nb\\", "'a'''.\"\\n''\\n\".'b\\'"},
    {"/tmp/'a\\\n'b", "'/tmp/''a\\'.\"\\n'\".'b'"},
    // What gnuplot would not read as a file is named from "./", in either quotes: a shell
    // command, a data block, a file under the home folder, inline data and the pseudo-files.
    {"<touch pwned;.off", "\"./<touch pwned;.off\""},
    {"<a`b.off", "'./<a`b.off'"},
    {"a<b.off", "\"a<b.off\""},
    {"$x.off", "\"./$x.off\""},
    {"$x`touch pwned`.off", "'./$x`touch pwned`.off'"},
    {"a$x.off", "\"a$x.off\""},
    {"~a.off", "\"./~a.off\""},
    {"~/run.off", "\"./~/run.off\""},
    {"a~.off", "\"a~.off\""},
    {"-", "\"./-\""},
    {"+", "\"./+\""},
    {"++", "\"./++\""},
    {"-a", "\"-a\""},
};

TEST(PlotName, WritesTheNameAsGnuplotReadsIt) {
  for (const auto& c : cases) EXPECT_EQ(plot_name(c.name), c.written) << c.name;
}

// The points that gnuplot wrote to a table, one "x y;" each, whatever its layout.
std::string points_of(const std::string& table) {
  std::istringstream in(table);
  std::string points;
  for (std::string x, y; in >> x >> y;) points += x + " " + y + ";";
  return points;
}

// Writes a data file under each of `names` in `dir` (an absolute name below it) holding the
// point (1, its index), and a script that plots them all, in that order, into one table.
// Returns the points the table must hold.
std::string write_plots(const std::string& dir, const std::vector<std::string>& names) {
  std::string script = "set table \"table.txt\"\n", expected;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool absolute = names[i][0] == '/';
    const std::string path = absolute ? dir + names[i] : dir + "/" + names[i];
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test_support::write_file(path, "1 " + std::to_string(i) + "\n");
    script += "plot " + plot_name(absolute ? path : names[i]) + " using 1:2 with table\n";
    expected += "1 " + std::to_string(i) + ";";
  }
  test_support::write_file(dir + "/plot.gp", script);
  return expected;
}

// Runs gnuplot on the script in `dir`: it must read each data file, and run nothing.
void expect_gnuplot_reads(const std::string& dir, const std::string& expected, const std::string& what) {
  test_support::run_result g = test_support::run_in(dir, "gnuplot", {"plot.gp"});
  EXPECT_EQ(g.status, 0) << what << ": " << g.err;
  EXPECT_EQ(g.err, "") << what;
  EXPECT_EQ(points_of(test_support::read_file(dir + "/table.txt")), expected) << what;
  EXPECT_FALSE(test_support::file_exists(dir + "/pwned")) << what;
}

// A name misread as another file of the table, the script's inline data or a pseudo-file
// gives other points, or none.
TEST(PlotName, GnuplotReadsTheFileOfEachName) {
  if (!test_support::tool_present("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  const std::string dir = test_support::temp_dir();
  expect_gnuplot_reads(dir, write_plots(dir, names), "the table");
}

// Every byte a file name may hold, alone, first, inside, after a quote that begins a piece,
// before a quote that follows another character, and after a line end: one script reads
// them all, each file holding its own index.
TEST(PlotName, GnuplotReadsEveryByteInEveryPlace) {
  if (!test_support::tool_present("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  std::vector<std::string> names;
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    const std::string c(1, static_cast<char>(b));
    for (const std::string& name : {c + "x", "x" + c + "y", "'" + c + "\\", "\\" + c + "'", "\n" + c})
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (c != ".") names.push_back(c);
  }
  const std::string dir = test_support::temp_dir();
  expect_gnuplot_reads(dir, write_plots(dir, names), "every byte");
}

}  // namespace
