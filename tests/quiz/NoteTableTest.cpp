// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "NoteTable.h"

namespace {

// Checks the table of note boundaries and which times count as inside a key's note. Sixteen
// boundaries enclose 15 notes, so key k spans entries k to k + 1.
class NoteTableTest : public testing::Test {
 protected:
  void SetUp() override {
    // An entry that FillNoteTable left out would keep -1 and fail the comparison.
    table_.fill(-1);
    FillNoteTable(table_);
  }
  NoteTimes table_{};
};

TEST_F(NoteTableTest, HoldsSixteenBoundariesInStepsOf1210) {
  const NoteTimes expected = {480,   1690,  2900,  4110,  5320,  6530,  7740,  8950,
                              10160, 11370, 12580, 13790, 15000, 16210, 17420, 18630};
  EXPECT_EQ(table_, expected);
}

TEST_F(NoteTableTest, SpansIncludeBothEnds) {
  struct Case {
    int key;
    int ms;
    bool contained;
  };
  // 1690 both ends key 0 and starts key 1, so both contain it.
  const Case cases[] = {
      {0, 479, false},    {0, 480, true},     {0, 1690, true},   {1, 1690, true},
      {1, 1689, false},   {1, 2901, false},   {14, 17420, true}, {14, 18630, true},
      {14, 18631, false}, {13, 18630, false}, {-1, 480, false},  {15, 18630, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoteContains(table_, c.key, c.ms), c.contained) << "key " << c.key << ", " << c.ms;
  }
}

}  // namespace
