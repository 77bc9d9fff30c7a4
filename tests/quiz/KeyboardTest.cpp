// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "Keyboard.h"

namespace {

// Pins down how x positions map to 15 keys spaced 25 apart, where the two lookups treat a shared
// border differently. KeyAtX gives the border to the right key and KeyUnderPointer to the left
// one, and both return nullopt outside the keyboard. PointerLeftForKey must land where the two
// agree.
struct PositionCase {
  int position;
  std::optional<int> key;
};

class KeyAtXTest : public testing::TestWithParam<PositionCase> {};

TEST_P(KeyAtXTest, SharedBorderGoesToTheRightKey) {
  EXPECT_EQ(KeyAtX(GetParam().position), GetParam().key) << "x = " << GetParam().position;
}

// Position 25 goes to key 1, but 375 has no key on its right and stays with 14.
INSTANTIATE_TEST_SUITE_P(
    Edges, KeyAtXTest,
    testing::Values(PositionCase{0, 0}, PositionCase{24, 0}, PositionCase{25, 1},
                    PositionCase{26, 1}, PositionCase{350, 14}, PositionCase{375, 14},
                    PositionCase{376, std::nullopt}, PositionCase{380, std::nullopt},
                    PositionCase{-1, std::nullopt}, PositionCase{INT_MIN, std::nullopt},
                    PositionCase{INT_MAX, std::nullopt}));

class KeyUnderPointerTest : public testing::TestWithParam<PositionCase> {};

TEST_P(KeyUnderPointerTest, SharedBorderGoesToTheLeftKey) {
  EXPECT_EQ(KeyUnderPointer(GetParam().position), GetParam().key)
      << "left = " << GetParam().position;
}

// Here 25 still belongs to key 0, and key 1 starts at 26.
INSTANTIATE_TEST_SUITE_P(Edges, KeyUnderPointerTest,
                         testing::Values(PositionCase{0, 0}, PositionCase{8, 0},
                                         PositionCase{25, 0}, PositionCase{26, 1},
                                         PositionCase{50, 1}, PositionCase{375, 14},
                                         PositionCase{376, std::nullopt},
                                         PositionCase{-1, std::nullopt},
                                         PositionCase{INT_MIN, std::nullopt}));

TEST(PointerLeftForKeyTest, StandsInsideItsKeyAwayFromTheBorders) {
  // The pointer stands 9 past the key's left border: 14 * 25 + 9 = 359.
  EXPECT_EQ(PointerLeftForKey(0), 9);
  EXPECT_EQ(PointerLeftForKey(1), 34);
  EXPECT_EQ(PointerLeftForKey(14), 359);
  for (int key = 0; key < kKeyCount; ++key) {
    EXPECT_EQ(KeyUnderPointer(PointerLeftForKey(key)), key) << "key " << key;
    EXPECT_EQ(KeyAtX(PointerLeftForKey(key)), key) << "key " << key;
  }
}

}  // namespace
