#include "frame_record.h"

#include <gtest/gtest.h>

TEST(FrameRecord, SplitRowSkipsEmptyPieces) {
  char token[] = ";3;;7;";
  int e[3] = {0, -1, -1};
  EXPECT_EQ(frame::split_row(token, 2, e), 2);
  EXPECT_EQ(e[1], 3);
  EXPECT_EQ(e[2], 7);
}
