#include "plot_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string plot_name(const char* name) {
  FILE* f = std::tmpfile();
  run::put_plot_name(f, name);
  std::rewind(f);
  std::string s;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

TEST(PlotName, WritesTheNameAsGnuplotReadsIt) {
  struct {
    const char* name;
    const char* written;
  } cases[] = {
      // Names without a backquote, double quote, backslash or line end keep their double quotes.
      {"net.messages.mtx.lat", "\"net.messages.mtx.lat\""},
      {"/tmp/a b/$x@y;#.off", "\"/tmp/a b/$x@y;#.off\""},
      {"it's.off", "\"it's.off\""},
      // Each character that double quotes would read turns the name to single quotes.
      {"a`touch x`.off", "'a`touch x`.off'"},
      {"a\"b.off", "'a\"b.off'"},
      {"a\\nb.off", "'a\\nb.off'"},
      // Inside single quotes a single quote is doubled.
      {"'a`b'c''.off", "'''a`b''c''''.off'"},
      // A line end is joined in between single-quoted pieces; a name beginning with '<' is
      // named from "./", in either quotes.
      {"a\nsystem \"x\"\n.off", "'a'.\"\\n\".'system \"x\"'.\"\\n\".'.off'"},
      {"\n", "''.\"\\n\".''"},
      {"<touch x;.off", "\"./<touch x;.off\""},
      {"<a`b.off", "'./<a`b.off'"},
      {"a<b.off", "\"a<b.off\""},
  };
  for (const auto& c : cases) EXPECT_EQ(plot_name(c.name), c.written) << c.name;
}

}  // namespace
