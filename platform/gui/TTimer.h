// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

#include "Clock.h"
#include "GuiTypes.h"

// A periodic timer on the GUI thread, ticking on the clock in force when it was (re)started.
// It is always enabled: the interval alone starts and stops it. Interval 0 means no ticks; changing
// it to another non-zero value (re)starts the ticks at that period; setting the value it already
// has changes nothing. Ticks are window messages: none is handled while the thread blocks, missed
// ticks are not made up, and a tick may run inside the message processing or the error box of the
// timer's own earlier tick. Interval 0 and destruction stop the ticks at once, a tick already due
// included.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* owner);
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  int Interval() const { return interval_; }
  // Raises EOutOfResources "Not enough timers available" when no timer can be started; the
  // interval is then set but nothing ticks.
  void SetInterval(int ms);
  // Whether ticks are currently scheduled.
  bool Ticking() const;

  TNotifyEvent OnTimer;

 private:
  void Restart();
  void Tick();

  int interval_ = 0;
  std::unique_ptr<ClockTimer> timer_;
};
