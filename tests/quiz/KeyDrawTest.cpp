// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "KeyDraw.h"

namespace {

// Checks that DrawKey reaches each key from 0 to 14 and that SeedKeyDraw makes its sequence
// repeatable; consecutive draws share one generator, so each test seeds it first.
std::vector<int> Draws(int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(DrawKey());
  return keys;
}

TEST(KeyDrawTest, StaysWithinTheKeysAndReachesEachOfThem) {
  SeedKeyDraw(12345u);
  std::array<int, 15> seen{};
  for (int key : Draws(3000)) {
    ASSERT_GE(key, 0);
    ASSERT_LT(key, 15);
    // The asserts above end the test before a bad key can index outside the 15 counters.
    ++seen[key];
  }
  for (int key = 0; key < 15; ++key) EXPECT_GT(seen[key], 0) << "key " << key;
}

TEST(KeyDrawTest, SameSeedSameKeys) {
  SeedKeyDraw(7u);
  const std::vector<int> first = Draws(50);
  SeedKeyDraw(7u);
  EXPECT_EQ(Draws(50), first);
  SeedKeyDraw(8u);
  EXPECT_NE(Draws(50), first);
}

}  // namespace
