// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"
#include "Exception.h"

namespace {

using Fired = std::vector<std::pair<std::string, std::int64_t>>;

class VirtualClockTest : public testing::Test {
 protected:
  // A timer that logs its name and the time of each tick, then runs extra. The handle is kept
  // under the returned number until Stop.
  int Start(const std::string& name, int periodMs, std::function<void()> extra = {}) {
    const int key = next_key_++;
    timers_[key] = clock_.StartTimer(periodMs, [this, name, extra] {
      fired_.emplace_back(name, clock_.NowMs());
      if (extra) extra();
    });
    return key;
  }
  void Stop(int key) { timers_.erase(key); }
  bool Active(int key) const { return timers_.contains(key) && timers_.at(key)->Active(); }

  VirtualClock clock_;
  Fired fired_;
  std::map<int, std::unique_ptr<ClockTimer>> timers_;
  int next_key_ = 1;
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
    if (++ticks == 3) Stop(self);
  });
  // Starting timers from a callback grows the timer list under the running loop.
  int starter = 0;
  starter = Start("starter", 25, [&] {
    for (int i = 0; i < 8; ++i) Start("child", 1000);
    Stop(starter);
  });

  clock_.RunFor(40);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(Active(self));
  EXPECT_EQ(fired_, (Fired{{"self", 10}, {"self", 20}, {"starter", 25}, {"self", 30}}));

  clock_.RunFor(1000);
  EXPECT_EQ(fired_.size(), 4u + 8);  // the children, at 1025
  EXPECT_EQ(fired_.back(), (std::pair<std::string, std::int64_t>{"child", 1025}));
}

TEST_F(VirtualClockTest, ListenersThatStartAndStopTimersWhileTimeMoves) {
  // Each step of time starts a timer and stops the oldest one but two: the list grows and
  // shrinks under the loop that walks it, and the timer about to fire may be gone.
  std::vector<int> started;
  int stoppedByListener = 0;
  clock_.AddListener([&](std::int64_t now) {
    started.push_back(Start("t" + std::to_string(now), 7));
    if (started.size() > 2) {
      Stop(started[started.size() - 3]);
      ++stoppedByListener;
    }
  });
  const int first = Start("first", 5);
  const int doomed = Start("doomed", 6);
  int removed = 0;
  const int listenerRemover = clock_.AddListener([&](std::int64_t now) {
    if (now >= 5 && !removed) {
      Stop(doomed);  // due next, removed before its turn
      removed = 1;
    }
  });

  clock_.RunFor(60);
  clock_.RemoveListener(listenerRemover);
  EXPECT_EQ(clock_.NowMs(), 60);
  EXPECT_TRUE(Active(first));
  EXPECT_FALSE(Active(doomed));
  for (const auto& [name, at] : fired_) EXPECT_NE(name, "doomed") << "at " << at;
  EXPECT_GT(stoppedByListener, 5);
  // Two timers started by the listener plus the first one remain.
  EXPECT_EQ(clock_.ActiveTimers(), 3);
}

TEST(ClockTest, AHandleOutlivingItsClockTouchesNoOtherClock) {
  std::unique_ptr<ClockTimer> stale;
  {
    VirtualClock old;
    stale = old.StartTimer(10, [] {});
    EXPECT_TRUE(stale->Active());
  }
  EXPECT_FALSE(stale->Active());
  // A newer clock, perhaps at the same address, numbering its timers the same way.
  VirtualClock newer;
  int ticks = 0;
  const auto timer = newer.StartTimer(10, [&] { ++ticks; });
  stale.reset();
  EXPECT_TRUE(timer->Active());
  newer.RunFor(30);
  EXPECT_EQ(ticks, 3);
}

TEST(ClockTest, TheRealClockWithoutAnEventLoopHasNoTimers) {
  RealClock real;
  EXPECT_THROW(real.StartTimer(100, [] {}), EOutOfResources);
}

TEST(ClockTest, SleepFollowsTheInstalledClock) {
  VirtualClock clock;
  Clock* previous = InstallClock(&clock);
  Sleep(1500);
  EXPECT_EQ(&CurrentClock(), &clock);
  EXPECT_EQ(InstallClock(previous), &clock);
  EXPECT_EQ(clock.NowMs(), 1500);
  EXPECT_NE(&CurrentClock(), &clock);
}

}  // namespace
