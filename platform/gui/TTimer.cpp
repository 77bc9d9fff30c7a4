#include "TTimer.h"

#include "Clock.h"
#include "EventGuard.h"

TTimer::TTimer(QObject* owner) : QObject(owner) {
  qt_timer_.setTimerType(Qt::PreciseTimer);
  connect(&qt_timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TTimer::~TTimer() {
  Halt();
}

void TTimer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

bool TTimer::Ticking() const {
  if (virtual_clock_) return virtual_clock_->TimerActive(virtual_timer_);
  return qt_timer_.isActive();
}

void TTimer::Restart() {
  Halt();
  if (!enabled_ || interval_ <= 0) return;
  if (auto* clock = dynamic_cast<VirtualClock*>(&CurrentClock())) {
    virtual_clock_ = clock;
    virtual_timer_ = clock->StartTimer(interval_, [this] { Tick(); });
  } else {
    qt_timer_.start(interval_);
  }
}

void TTimer::Halt() {
  qt_timer_.stop();
  // The virtual clock may already be gone at exit; only a clock still in force is asked.
  if (virtual_clock_ && &CurrentClock() == virtual_clock_)
    virtual_clock_->StopTimer(virtual_timer_);
  virtual_clock_ = nullptr;
  virtual_timer_ = 0;
}

void TTimer::Tick() {
  if (OnTimer) RunGuarded([this] { OnTimer(this); });
}
