#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Clock.h"
#include "Exception.h"
#include "TApplication.h"
#include "TTimer.h"

namespace {

class TimerOnVirtualClock : public testing::Test {
 protected:
  TimerOnVirtualClock() : previous(InstallClock(&clock)) {}
  ~TimerOnVirtualClock() override { InstallClock(previous); }

  TTimer* MakeTimer() {
    auto* timer = new TTimer(&owner);
    timer->OnTimer = [this](TObject*) { ticks.push_back(clock.NowMs()); };
    return timer;
  }

  VirtualClock clock;
  Clock* previous;
  QObject owner;
  std::vector<std::int64_t> ticks;
};

TEST_F(TimerOnVirtualClock, IntervalZeroMeansNoTicks) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(0);
  clock.RunFor(1000);
  EXPECT_TRUE(ticks.empty());
  EXPECT_FALSE(timer->Ticking());
}

TEST_F(TimerOnVirtualClock, TicksAtItsPeriodUntilSetBackToZero) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(100);
  clock.RunFor(350);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{100, 200, 300}));
  timer->SetInterval(0);
  clock.RunFor(500);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(TimerOnVirtualClock, SettingTheSameIntervalDoesNotRestartTheTicks) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(100);
  clock.RunFor(60);
  timer->SetInterval(100);
  clock.RunFor(60);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{100}));
  timer->SetInterval(50);  // a new value restarts from now
  clock.RunFor(50);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{100, 170}));
}

TEST_F(TimerOnVirtualClock, TicksMissedWhileBlockedAreNotMadeUp) {
  TTimer* timer = MakeTimer();
  timer->OnTimer = [this](TObject*) {
    ticks.push_back(clock.NowMs());
    if (ticks.size() == 1) Sleep(1000);  // a handler that blocks for a second
  };
  timer->SetInterval(100);
  clock.RunFor(1300);
  // After the block, one tick at once, then the period again.
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{100, 1100, 1200, 1300}));
}

TEST_F(TimerOnVirtualClock, AFailingTickIsShownAndTheTimerGoesOn) {
  std::vector<std::string> shown;
  Application->SetExceptionDisplay(
      [&](const std::string&, const std::string& text) { shown.push_back(text); });
  TTimer* timer = MakeTimer();
  timer->OnTimer = [this](TObject*) {
    ticks.push_back(clock.NowMs());
    throw Exception("tick failed");
  };
  timer->SetInterval(100);
  clock.RunFor(300);
  Application->SetExceptionDisplay({});
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{100, 200, 300}));
  EXPECT_EQ(shown, std::vector<std::string>(3, "tick failed."));
}

TEST_F(TimerOnVirtualClock, DestroyedTimerNoLongerTicks) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(100);
  delete timer;
  clock.RunFor(500);
  EXPECT_TRUE(ticks.empty());
}

}  // namespace
