// check_schedule.awk, run by the real awk: a valid Offset File passes, and each kind of broken
// offset is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string fixtures = FIXTURE_DIR;

struct corruption {
  const char* name;
  int link, frame;  // the offset changed; link 0 leaves the file as it is
  long offset;
  std::string report;
};

// schedule.off: one line per link, "link;offset of frame 1;offset of frame 2;".
const corruption cases[] = {
    {"valid", 0, 0, 0, ""},
    {"used link without offset", 1, 1, 0, "frame 1 link 1: offset 0 outside 1..8\n"},
    {"offset beyond the period", 6, 2, 9,
     "frame 2 link 6: offset 9 outside 1..8\nframe 2: hop 3 -> 6 is 6 apart\n"
     "frame 2: split row 5;6;0 not equal\n"},
    {"two frames share an offset", 3, 2, 2, "link 3: frames 1 and 2 share offset 2\n"},
    {"hop too short", 3, 1, 1, "frame 1: hop 1 -> 3 is 0 apart\n"},
    {"hop too long", 5, 1, 7, "frame 1: hop 3 -> 5 is 5 apart\n"},
    {"split links apart", 5, 2, 5, "frame 2: split row 5;6;0 not equal\n"},
};

// Names the case in GoogleTest's failure messages instead of a dump of its bytes.
void PrintTo(const corruption& c, std::ostream* os) { *os << c.name; }

class CheckSchedule : public testing::TestWithParam<corruption> {};

TEST_P(CheckSchedule, ReportsEachBrokenOffset) {
  const corruption& c = GetParam();
  std::string dir = test_support::temp_dir();
  std::string text = test_support::read_file(fixtures + "/schedule.off");
  if (c.link > 0) {
    // Replace field `frame + 1` of line `link`.
    size_t at = 0;
    for (int l = 1; l < c.link; ++l) at = text.find('\n', at) + 1;
    for (int f = 0; f < c.frame; ++f) at = text.find(';', at) + 1;
    size_t end = text.find(';', at);
    text.replace(at, end - at, std::to_string(c.offset));
  }
  test_support::write_file(dir + "/run.off", text);
  test_support::run_result r =
      test_support::run_in(dir, "awk", {"-f", CHECK_SCHEDULE_AWK, fixtures + "/schedule.txt", "run.off"});
  EXPECT_EQ(r.out, c.report);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.report.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Bench, CheckSchedule, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<corruption>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

}  // namespace
