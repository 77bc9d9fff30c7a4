#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"

namespace {

using Fired = std::vector<std::pair<std::string, std::int64_t>>;

class VirtualClockTest : public testing::Test {
 protected:
  // A timer that logs its name and the time of each tick, then runs extra.
  int Start(const std::string& name, int periodMs, std::function<void()> extra = {}) {
    return clock_.StartTimer(periodMs, [this, name, extra] {
      fired_.emplace_back(name, clock_.NowMs());
      if (extra) extra();
    });
  }

  VirtualClock clock_;
  Fired fired_;
};

TEST_F(VirtualClockTest, SleepMovesTimeAndListenersButFiresNoTimer) {
  std::vector<std::int64_t> heard;
  clock_.AddListener([&heard](std::int64_t now) { heard.push_back(now); });
  Start("a", 100);

  clock_.Sleep(250);
  clock_.Sleep(0);
  clock_.Sleep(-5);
  EXPECT_EQ(clock_.NowMs(), 250);
  EXPECT_EQ(heard, (std::vector<std::int64_t>{250}));
  EXPECT_TRUE(fired_.empty());

  // The ticks missed while asleep come as one.
  clock_.RunFor(0);
  EXPECT_EQ(fired_, (Fired{{"a", 250}}));
}

TEST_F(VirtualClockTest, RunForFiresTimersInDueOrder) {
  std::vector<std::int64_t> heard;
  clock_.AddListener([&heard](std::int64_t now) { heard.push_back(now); });
  Start("a", 30);
  Start("b", 50);

  clock_.RunFor(100);
  EXPECT_EQ(fired_, (Fired{{"a", 30}, {"b", 50}, {"a", 60}, {"a", 90}, {"b", 100}}));
  EXPECT_EQ(heard, (std::vector<std::int64_t>{30, 50, 60, 90, 100}));
  EXPECT_EQ(clock_.NowMs(), 100);

  clock_.RunFor(5);
  EXPECT_EQ(clock_.NowMs(), 105);
  EXPECT_EQ(fired_.size(), 5u);
}

TEST_F(VirtualClockTest, TicksMissedDuringACallbacksSleepFireOnce) {
  bool slept = false;
  Start("a", 100, [&] {
    if (!std::exchange(slept, true)) clock_.Sleep(350);
  });

  clock_.RunFor(600);
  EXPECT_EQ(fired_, (Fired{{"a", 100}, {"a", 450}, {"a", 550}}));
  EXPECT_EQ(clock_.NowMs(), 600);
}

TEST_F(VirtualClockTest, TimerBlockedByAnotherCallbackFiresOnce) {
  bool slept = false;
  Start("a", 100, [&] {
    if (!std::exchange(slept, true)) clock_.Sleep(350);
  });
  Start("b", 100);

  clock_.RunFor(550);
  EXPECT_EQ(fired_, (Fired{{"a", 100}, {"b", 450}, {"a", 450}, {"a", 550}, {"b", 550}}));
}

TEST_F(VirtualClockTest, CallbackMayStopItsOwnTimerOrStartOthers) {
  int self = 0;
  int ticks = 0;
  self = Start("self", 10, [&] {
    if (++ticks == 3) clock_.StopTimer(self);
  });
  // Starting timers from a callback grows the timer list under the running loop.
  int starter = 0;
  starter = Start("starter", 25, [&] {
    for (int i = 0; i < 8; ++i) Start("child", 1000);
    clock_.StopTimer(starter);
  });

  clock_.RunFor(40);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(clock_.TimerActive(self));
  EXPECT_EQ(fired_, (Fired{{"self", 10}, {"self", 20}, {"starter", 25}, {"self", 30}}));

  clock_.RunFor(1000);
  EXPECT_EQ(fired_.size(), 4u + 8);  // the children, at 1025
  EXPECT_EQ(fired_.back(), (std::pair<std::string, std::int64_t>{"child", 1025}));
}

TEST(ClockTest, SleepFollowsTheInstalledClock) {
  VirtualClock clock;
  InstallClock(&clock);
  Sleep(1500);
  EXPECT_EQ(&CurrentClock(), &clock);
  InstallClock(nullptr);
  EXPECT_EQ(clock.NowMs(), 1500);
  EXPECT_NE(&CurrentClock(), &clock);
}

}  // namespace
