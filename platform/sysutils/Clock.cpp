// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Exception.h"

namespace {
RealClock gRealClock;
Clock* gCurrentClock = &gRealClock;
}  // namespace

Clock& CurrentClock() {
  return *gCurrentClock;
}

Clock* InstallClock(Clock* clock) {
  Clock* previous = gCurrentClock;
  gCurrentClock = clock ? clock : &gRealClock;
  return previous;
}

void Sleep(int ms) {
  CurrentClock().Sleep(ms);
}

TickSchedule::TickSchedule(int periodMs, std::int64_t startMs)
    : period_ms_(std::max(periodMs, 1)), due_ms_(startMs + period_ms_) {}

void TickSchedule::Advance(std::int64_t nowMs) {
  due_ms_ += period_ms_;
  if (due_ms_ <= nowMs) due_ms_ = nowMs + period_ms_;
}

std::int64_t RealClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::unique_ptr<ClockTimer> RealClock::StartTimer(int /*periodMs*/, TimerCallback /*callback*/) {
  throw EOutOfResources("Not enough timers available");
}

struct VirtualClock::Timers {
  struct Timer {
    int id;
    TickSchedule schedule;
    // Shared, so that a callback that stops its own timer keeps running.
    std::shared_ptr<const TimerCallback> callback;
  };

  Timer* Find(int id) {
    const auto it =
        std::find_if(list.begin(), list.end(), [id](const Timer& t) { return t.id == id; });
    return it == list.end() ? nullptr : &*it;
  }
  void Stop(int id) {
    std::erase_if(list, [id](const Timer& t) { return t.id == id; });
  }
  bool Active(int id) { return Find(id) != nullptr; }

  int nextId = 1;
  std::vector<Timer> list;
};

VirtualClock::VirtualClock() : timers_(std::make_shared<Timers>()) {}

VirtualClock::~VirtualClock() = default;

void VirtualClock::Sleep(int ms) {
  if (ms > 0) AdvanceTo(now_ms_ + ms);
}

void VirtualClock::RunFor(std::int64_t ms) {
  const std::int64_t target = now_ms_ + std::max<std::int64_t>(ms, 0);
  for (;;) {
    // Ids, not pointers, are kept across anything that may run code: listeners and callbacks
    // start and stop timers, and the list moves when it grows.
    const auto earliest = std::min_element(timers_->list.begin(), timers_->list.end(),
                                           [](const Timers::Timer& a, const Timers::Timer& b) {
                                             return a.schedule.DueMs() < b.schedule.DueMs();
                                           });
    if (earliest == timers_->list.end() || earliest->schedule.DueMs() > target) break;
    const int id = earliest->id;
    AdvanceTo(earliest->schedule.DueMs());
    Timers::Timer* timer = timers_->Find(id);
    if (!timer || timer->schedule.DueMs() > now_ms_) continue;
    timer->schedule.Advance(now_ms_);
    const std::shared_ptr<const TimerCallback> callback = timer->callback;
    (*callback)();
    // Ticks missed while the callback blocked are not made up: at most one follows, now.
    if (Timers::Timer* t = timers_->Find(id)) t->schedule.CatchUp(now_ms_);
  }
  if (now_ms_ < target) AdvanceTo(target);
}

int VirtualClock::AddListener(Listener listener) {
  const int id = next_listener_++;
  listeners_.push_back({id, std::move(listener)});
  return id;
}

void VirtualClock::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const ListenerEntry& e) { return e.id == id; });
}

std::unique_ptr<ClockTimer> VirtualClock::StartTimer(int periodMs, TimerCallback callback) {
  const int id = timers_->nextId++;
  timers_->list.push_back({id, TickSchedule(periodMs, now_ms_),
                           std::make_shared<const TimerCallback>(std::move(callback))});
  return std::make_unique<TimerHandle<Timers>>(timers_, id);
}

int VirtualClock::ActiveTimers() const {
  return static_cast<int>(timers_->list.size());
}

void VirtualClock::AdvanceTo(std::int64_t ms) {
  if (ms <= now_ms_) return;
  now_ms_ = ms;
  // A listener may add or remove listeners: those present now are called unless removed
  // before their turn, each from a copy, as the list may move under it.
  std::vector<int> ids;
  ids.reserve(listeners_.size());
  for (const ListenerEntry& entry : listeners_) ids.push_back(entry.id);
  for (const int id : ids) {
    const auto it = std::find_if(listeners_.begin(), listeners_.end(),
                                 [id](const ListenerEntry& e) { return e.id == id; });
    if (it == listeners_.end()) continue;
    const Listener listener = it->listener;
    listener(now_ms_);
  }
}
