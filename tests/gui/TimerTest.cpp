// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "Exception.h"
#include "TApplication.h"
#include "TTimer.h"

namespace {

class TimerOnVirtualClock : public testing::Test {
 protected:
  TimerOnVirtualClock() : previous_(InstallClock(&clock_)) {}
  ~TimerOnVirtualClock() override { InstallClock(previous_); }

  TTimer* MakeTimer() {
    auto* timer = new TTimer(&owner_);
    timer->OnTimer = [this](TObject*) { ticks_.push_back(clock_.NowMs()); };
    return timer;
  }

  VirtualClock clock_;
  Clock* previous_;
  QObject owner_;
  std::vector<std::int64_t> ticks_;
};

TEST_F(TimerOnVirtualClock, IntervalZeroMeansNoTicks) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(0);
  clock_.RunFor(1000);
  EXPECT_TRUE(ticks_.empty());
  EXPECT_FALSE(timer->Ticking());
}

TEST_F(TimerOnVirtualClock, TicksAtItsPeriodUntilSetBackToZero) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(100);
  clock_.RunFor(350);
  EXPECT_EQ(ticks_, (std::vector<std::int64_t>{100, 200, 300}));
  timer->SetInterval(0);
  clock_.RunFor(500);
  EXPECT_EQ(ticks_.size(), 3u);
}

TEST_F(TimerOnVirtualClock, SettingTheSameIntervalDoesNotRestartTheTicks) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(100);
  clock_.RunFor(60);
  timer->SetInterval(100);
  clock_.RunFor(60);
  EXPECT_EQ(ticks_, (std::vector<std::int64_t>{100}));
  timer->SetInterval(50);  // a new value restarts from now
  clock_.RunFor(50);
  EXPECT_EQ(ticks_, (std::vector<std::int64_t>{100, 170}));
}

TEST_F(TimerOnVirtualClock, TicksMissedWhileBlockedAreNotMadeUp) {
  TTimer* timer = MakeTimer();
  timer->OnTimer = [this](TObject*) {
    ticks_.push_back(clock_.NowMs());
    if (ticks_.size() == 1) Sleep(1000);  // a handler that blocks for a second
  };
  timer->SetInterval(100);
  clock_.RunFor(1300);
  // After the block, one tick at once, then the period again.
  EXPECT_EQ(ticks_, (std::vector<std::int64_t>{100, 1100, 1200, 1300}));
}

TEST_F(TimerOnVirtualClock, AFailingTickIsShownAndTheTimerGoesOn) {
  std::vector<std::string> shown;
  Application->SetExceptionDisplay(
      [&](const std::string&, const std::string& text) { shown.push_back(text); });
  TTimer* timer = MakeTimer();
  timer->OnTimer = [this](TObject*) {
    ticks_.push_back(clock_.NowMs());
    throw Exception("tick failed");
  };
  timer->SetInterval(100);
  clock_.RunFor(300);
  Application->SetExceptionDisplay({});
  EXPECT_EQ(ticks_, (std::vector<std::int64_t>{100, 200, 300}));
  EXPECT_EQ(shown, std::vector<std::string>(3, "tick failed."));
}

TEST_F(TimerOnVirtualClock, DestroyedTimerNoLongerTicks) {
  TTimer* timer = MakeTimer();
  timer->SetInterval(100);
  delete timer;
  clock_.RunFor(500);
  EXPECT_TRUE(ticks_.empty());
}

// The same scenarios on the virtual clock and on the application's own clock over real Qt
// timers: the virtual clock is only worth its agreement with the real one. Real intervals are
// short and bounds generous; nothing asserts how long anything took.
enum class Path { kVirtual, kQt };

class TimerOnBothClocks : public testing::TestWithParam<Path> {
 protected:
  TimerOnBothClocks() {
    if (GetParam() == Path::kVirtual) {
      previous_ = InstallClock(&virtual_clock_);
      // The box's own loop, as a test can have it: time moves until the box is closed.
      Application->SetExceptionDisplay([this](const std::string&, const std::string& text) {
        shown_.push_back(text);
        box_open_ = true;
        for (int i = 0; box_open_ && i < 100; ++i) virtual_clock_.RunFor(10);
        box_open_ = false;
      });
    }
  }
  ~TimerOnBothClocks() override {
    delete timer_;
    if (GetParam() == Path::kVirtual) {
      Application->SetExceptionDisplay({});
      InstallClock(previous_);
    }
  }

  TTimer* MakeTimer(int intervalMs, std::function<void()> onTick) {
    timer_ = new TTimer(nullptr);
    timer_->OnTimer = [this, onTick](TObject*) {
      ++depth_;
      depths_.push_back(depth_);
      in_box_.push_back(BoxOpen());
      onTick();
      --depth_;
    };
    timer_->SetInterval(intervalMs);
    return timer_;
  }

  // An idle message loop for about ms.
  void Idle(int ms) {
    if (GetParam() == Path::kVirtual) {
      virtual_clock_.RunFor(ms);
      return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Idles until done() holds, up to a generous limit.
  void IdleUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) Idle(10);
  }

  bool BoxOpen() const {
    if (GetParam() == Path::kVirtual) return box_open_;
    return QApplication::activeModalWidget() != nullptr;
  }
  void CloseBox() {
    if (GetParam() == Path::kVirtual) {
      box_open_ = false;
    } else if (QWidget* box = QApplication::activeModalWidget()) {
      box->close();
    }
  }
  int Ticks() const { return static_cast<int>(depths_.size()); }

  VirtualClock virtual_clock_;
  Clock* previous_ = nullptr;
  TTimer* timer_ = nullptr;
  int depth_ = 0;
  std::vector<int> depths_;   // handler nesting at each tick
  std::vector<bool> in_box_;  // whether an error box was open at each tick
  std::vector<std::string> shown_;
  bool box_open_ = false;
};

TEST_P(TimerOnBothClocks, ATickRunsInsideTheMessageProcessingOfItsOwnEarlierTick) {
  MakeTimer(50, [this] {
    if (Ticks() == 1) {
      Sleep(120);  // its period has passed meanwhile
      Application->ProcessMessages();
    }
  });
  IdleUntil([this] { return Ticks() >= 3; });
  ASSERT_GE(Ticks(), 3);
  EXPECT_EQ(depths_[0], 1);
  EXPECT_EQ(depths_[1], 2) << "the second tick runs nested in the first one's processing";
  EXPECT_EQ(depths_[2], 1);
}

TEST_P(TimerOnBothClocks, ATickRunsWhileTheErrorBoxOfItsOwnTickIsOpen) {
  MakeTimer(50, [this] {
    if (Ticks() == 1) throw Exception("first tick failed");
    if (BoxOpen() && Ticks() == 3) CloseBox();
  });
  if (GetParam() == Path::kQt) {
    // Closes a box left open, so that a failure cannot hang the run.
    QTimer::singleShot(5000, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
  }
  IdleUntil([this] { return Ticks() >= 4; });
  ASSERT_GE(Ticks(), 4);
  EXPECT_EQ(in_box_, (std::vector<bool>{false, true, true, false}));
  if (GetParam() == Path::kVirtual) {
    EXPECT_EQ(shown_, std::vector<std::string>{"first tick failed."});
  }
}

TEST_P(TimerOnBothClocks, IntervalZeroDropsATickAlreadyDue) {
  const auto other = std::make_unique<TTimer>(nullptr);
  int otherTicks = 0;
  MakeTimer(30, [&, this] {
    if (Ticks() != 1) return;
    other->OnTimer = [&](TObject*) { ++otherTicks; };
    other->SetInterval(20);
    Sleep(80);  // both are due now
    other->SetInterval(0);
    Application->ProcessMessages();
  });
  IdleUntil([this] { return Ticks() >= 3; });
  Idle(100);
  EXPECT_EQ(otherTicks, 0);
  EXPECT_FALSE(other->Ticking());
}

TEST_P(TimerOnBothClocks, TicksMissedWhileBlockedCollapseIntoOne) {
  int afterBlock = -1;
  MakeTimer(20, [&, this] {
    if (Ticks() == 1) Sleep(400);  // twenty periods
  });
  IdleUntil([this] { return Ticks() >= 1; });
  // Right after the block, at most one tick comes at once, then the period again: over the
  // next 60 ms no more than the few a 20 ms period gives, far from the twenty missed.
  const int before = Ticks();
  Idle(60);
  afterBlock = Ticks() - before;
  EXPECT_GE(afterBlock, 1);
  EXPECT_LE(afterBlock, 6);
}

INSTANTIATE_TEST_SUITE_P(Clocks, TimerOnBothClocks, testing::Values(Path::kVirtual, Path::kQt),
                         [](const testing::TestParamInfo<Path>& info) {
                           return info.param == Path::kVirtual ? "Virtual" : "Qt";
                         });

}  // namespace
