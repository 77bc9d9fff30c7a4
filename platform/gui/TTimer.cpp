// SPDX-License-Identifier: GPL-3.0-or-later
#include "TTimer.h"

#include "EventGuard.h"

// Runs OnTimer from a ClockTimer that is replaced when the interval changes, each tick inside the
// event guard.
TTimer::TTimer(QObject* owner) : QObject(owner) {}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

bool TTimer::Ticking() const {
  return timer_ && timer_->Active();
}

void TTimer::Restart() {
  // Dropped first: should StartTimer throw, no old timer ticks on.
  timer_.reset();
  if (interval_ <= 0) return;
  timer_ = CurrentClock().StartTimer(interval_, [this] { Tick(); });
}

void TTimer::Tick() {
  if (OnTimer) RunGuarded([this] { OnTimer(this); });
}
