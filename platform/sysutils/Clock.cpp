#include "Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
RealClock real_clock;
Clock* current_clock = &real_clock;
}  // namespace

Clock& CurrentClock() {
  return *current_clock;
}

void InstallClock(Clock* clock) {
  current_clock = clock ? clock : &real_clock;
}

void Sleep(int ms) {
  CurrentClock().Sleep(ms);
}

std::int64_t RealClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void VirtualClock::Sleep(int ms) {
  if (ms > 0) AdvanceTo(now_ms_ + ms);
}

void VirtualClock::RunFor(std::int64_t ms) {
  const std::int64_t target = now_ms_ + std::max<std::int64_t>(ms, 0);
  while (Timer* timer = EarliestDue(target)) {
    if (timer->due_ms > now_ms_) AdvanceTo(timer->due_ms);
    const int id = timer->id;
    timer->due_ms += timer->period_ms;
    // Ticks that fell due while the thread was blocked elsewhere collapse into this one.
    if (timer->due_ms <= now_ms_) timer->due_ms = now_ms_ + timer->period_ms;
    // The callback may start or stop timers, so it runs from a copy.
    const TimerCallback callback = timer->callback;
    callback();
    // Ticks missed while the callback blocked are not made up: at most one follows.
    for (Timer& t : timers_) {
      if (t.id == id && t.due_ms < now_ms_) t.due_ms = now_ms_;
    }
  }
  if (now_ms_ < target) AdvanceTo(target);
}

int VirtualClock::AddListener(Listener listener) {
  const int id = next_id_++;
  listeners_.push_back({id, std::move(listener)});
  return id;
}

void VirtualClock::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const ListenerEntry& e) { return e.id == id; });
}

int VirtualClock::StartTimer(int periodMs, TimerCallback callback) {
  const int id = next_id_++;
  const int period = std::max(periodMs, 1);
  timers_.push_back({id, period, now_ms_ + period, std::move(callback)});
  return id;
}

void VirtualClock::StopTimer(int id) {
  std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

bool VirtualClock::TimerActive(int id) const {
  return std::any_of(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
}

void VirtualClock::AdvanceTo(std::int64_t ms) {
  if (ms <= now_ms_) return;
  now_ms_ = ms;
  // A listener may remove listeners, so walk a copy.
  const std::vector<ListenerEntry> listeners = listeners_;
  for (const ListenerEntry& entry : listeners) entry.listener(now_ms_);
}

VirtualClock::Timer* VirtualClock::EarliestDue(std::int64_t limit) {
  Timer* earliest = nullptr;
  for (Timer& t : timers_) {
    if (t.due_ms <= limit && (!earliest || t.due_ms < earliest->due_ms)) earliest = &t;
  }
  return earliest;
}
