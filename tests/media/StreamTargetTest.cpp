// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "StreamTarget.h"

namespace {

constexpr int kStart = 12;

// One stall of the machine makes a burst of underflows: the target grows once for it, where
// growing for each took a loaded session to 200 ms within a second.
TEST(StreamTarget, AStallGrowsItOnceAndAnotherStallAgain) {
  StreamTarget target(kStart, kStart, 0);
  EXPECT_TRUE(target.Underflow(5'000));
  EXPECT_EQ(target.Ms(), 18);
  for (std::int64_t at : {5'002, 5'010, 5'100, 5'249}) {
    EXPECT_FALSE(target.Underflow(at)) << "at " << at;
  }
  EXPECT_EQ(target.Ms(), 18);
  EXPECT_TRUE(target.Underflow(5'250));
  EXPECT_EQ(target.Ms(), 27);
}

TEST(StreamTarget, GrowsByHalfUpToItsLargest) {
  StreamTarget target(kStart, kStart, 0);
  std::vector<int> grown;
  for (std::int64_t at = 0; target.Underflow(at); at += StreamTarget::kSettleMs) {
    grown.push_back(target.Ms());
  }
  EXPECT_EQ(grown, (std::vector<int>{18, 27, 40, 60, 90, 135, 200}));
}

// A quiet while resumes a step smaller once no underflow came for a minute, down to where it
// started, and a minute after each step at the soonest.
TEST(StreamTarget, AQuietWhileAfterAMinuteWithoutUnderflowsShrinksItAStep) {
  StreamTarget target(kStart, 40, 0);
  EXPECT_FALSE(target.Resumed(StreamTarget::kRelaxAfterMs - 1));
  EXPECT_TRUE(target.Resumed(StreamTarget::kRelaxAfterMs));
  EXPECT_EQ(target.Ms(), 26);
  EXPECT_FALSE(target.Resumed(StreamTarget::kRelaxAfterMs + 30'000));
  EXPECT_TRUE(target.Resumed(2 * StreamTarget::kRelaxAfterMs));
  EXPECT_EQ(target.Ms(), 17);
  EXPECT_TRUE(target.Resumed(3 * StreamTarget::kRelaxAfterMs));
  EXPECT_EQ(target.Ms(), kStart);
  EXPECT_FALSE(target.Resumed(10 * StreamTarget::kRelaxAfterMs));
  EXPECT_EQ(target.Ms(), kStart);

  // An underflow starts the minute again.
  EXPECT_TRUE(target.Underflow(11 * StreamTarget::kRelaxAfterMs));
  EXPECT_FALSE(target.Resumed(11 * StreamTarget::kRelaxAfterMs + 59'000));
}

TEST(StreamTarget, AStreamOpensWithWhatTheLastOneLearned) {
  EXPECT_EQ(StreamTarget(kStart, 60, 0).Ms(), 60);
  EXPECT_EQ(StreamTarget(kStart, 5, 0).Ms(), kStart);
  EXPECT_EQ(StreamTarget(kStart, 900, 0).Ms(), StreamTarget::kLargestMs);
}

}  // namespace
