// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Clock.h"

// The program's clock: real time, with timers over Qt's event loop. A tick runs in Qt's timer
// event, which is re-armed under a fresh timer before the callback runs: Qt never delivers a
// timer's event again while that event is being handled, and a tick must be able to run inside
// the message processing or the error box of an earlier tick of the same timer. RunDue runs
// what has fallen due without waiting for Qt to look at its timers.
// Thread: the GUI thread, with a QCoreApplication in place for as long as timers run.
class QtClock final : public Clock {
 public:
  QtClock();
  ~QtClock() override;
  QtClock(const QtClock&) = delete;
  QtClock& operator=(const QtClock&) = delete;

  std::int64_t NowMs() const override;
  void Sleep(int ms) override;
  // Raises EOutOfResources "Not enough timers available" when Qt cannot start a timer.
  std::unique_ptr<ClockTimer> StartTimer(int periodMs, TimerCallback callback) override;
  void RunDue() override;

 private:
  class Timers;
  // Shared with the handles, which hold it weakly: a handle never reaches another clock.
  std::shared_ptr<Timers> timers_;
};
