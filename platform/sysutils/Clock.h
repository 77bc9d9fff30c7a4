// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A periodic timer started by a Clock. Destroying the handle stops the timer. A handle may
// outlive its clock: it is then inactive, and destroying it touches nothing.
class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
  // Whether ticks are still scheduled.
  virtual bool Active() const = 0;
};

// A clock's handle on one of its timers. It holds the clock's timer list weakly, so a handle
// that outlives its clock does nothing, and ids of a newer clock are out of its reach.
// TimerList needs Stop(id) and Active(id).
template <class TimerList>
class TimerHandle final : public ClockTimer {
 public:
  TimerHandle(std::weak_ptr<TimerList> timers, int id) : timers_(std::move(timers)), id_(id) {}
  ~TimerHandle() override {
    if (auto timers = timers_.lock()) timers->Stop(id_);
  }
  TimerHandle(const TimerHandle&) = delete;
  TimerHandle& operator=(const TimerHandle&) = delete;
  bool Active() const override {
    const auto timers = timers_.lock();
    return timers && timers->Active(id_);
  }

 private:
  std::weak_ptr<TimerList> timers_;
  int id_;
};

// When a periodic timer's ticks fall due; the one rule the clocks share, so that they agree.
// The first tick falls due a period (at least 1 ms) after the start, each next one a period
// after the one before. Ticks that fell due while the thread was busy elsewhere collapse into
// the one that runs late, and the next falls a full period after it.
class TickSchedule {
 public:
  TickSchedule(int periodMs, std::int64_t startMs);

  std::int64_t DueMs() const { return due_ms_; }
  // Moves on past the tick that runs at nowMs.
  void Advance(std::int64_t nowMs);
  // A tick that fell due before nowMs and has not run yet is due at nowMs, the moment
  // a message loop would next look (a real timer's expiry is seen then anyway).
  void CatchUp(std::int64_t nowMs) { due_ms_ = std::max(due_ms_, nowMs); }

 private:
  int period_ms_;
  std::int64_t due_ms_;
};

// The time source of the program: Sleep, the media player's audio and the window timers all
// follow it. In the program it is the application's clock over the event loop; tests install
// a VirtualClock so that seconds of playing run in microseconds with the same order of events.
//
// Timers tick like window messages: only while the thread processes messages (an idle loop, a
// modal box's loop, RunDue), never while it blocks; ticks missed meanwhile are not made up, at
// most one follows; and a tick may run inside the processing done by an earlier tick of the
// same timer.
//
// Thread: the GUI thread only.
class Clock {
 public:
  using TimerCallback = std::function<void()>;

  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin, never decreasing.
  virtual std::int64_t NowMs() const = 0;
  // Blocks the calling thread for ms milliseconds without processing any window message.
  virtual void Sleep(int ms) = 0;
  // Starts a periodic timer whose first tick falls due periodMs (at least 1) from now.
  virtual std::unique_ptr<ClockTimer> StartTimer(int periodMs, TimerCallback callback) = 0;
  // Runs the ticks that have fallen due, as a message loop looking at its queue once would.
  virtual void RunDue() = 0;
};

// The clock in force. Never null: the real clock unless another one was installed.
Clock& CurrentClock();
// Installs clock (not owned) as the clock in force; nullptr restores the real clock. Returns
// the clock that was in force, so that a caller can put it back.
Clock* InstallClock(Clock* clock);

// Blocks the GUI thread for ms milliseconds (ms <= 0 returns at once).
void Sleep(int ms);

// Real time without a message loop: it cannot start timers (StartTimer raises
// EOutOfResources "Not enough timers available") and has nothing to run.
class RealClock final : public Clock {
 public:
  std::int64_t NowMs() const override;
  void Sleep(int ms) override;
  std::unique_ptr<ClockTimer> StartTimer(int periodMs, TimerCallback callback) override;
  void RunDue() override {}
};

// A clock whose time moves only when told to.
//   Sleep(ms)   moves time on by ms, as a blocked thread sees it: listeners (audio outputs)
//               follow, but no timer fires.
//   RunFor(ms)  moves time on by ms as an idle event loop sees it: each timer fires when it
//               falls due, in order of due time, its callback free to Sleep, to start or stop
//               timers and to call RunDue or RunFor in turn. A timer whose ticks fell due while
//               the thread was blocked fires once, not once per missed period.
//   RunDue()    is RunFor(0).
class VirtualClock final : public Clock {
 public:
  using Listener = std::function<void(std::int64_t nowMs)>;

  VirtualClock();
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  std::int64_t NowMs() const override { return now_ms_; }
  void Sleep(int ms) override;
  std::unique_ptr<ClockTimer> StartTimer(int periodMs, TimerCallback callback) override;
  void RunDue() override { RunFor(0); }
  void RunFor(std::int64_t ms);

  // Called after every step of time with the new time. Returns an id for RemoveListener.
  int AddListener(Listener listener);
  void RemoveListener(int id);

  // Timers started and not stopped.
  int ActiveTimers() const;

 private:
  struct Timers;
  void AdvanceTo(std::int64_t ms);

  struct ListenerEntry {
    int id;
    Listener listener;
  };
  std::int64_t now_ms_ = 0;
  int next_listener_ = 1;
  std::vector<ListenerEntry> listeners_;
  // Shared with the handles, which hold it weakly: a handle never reaches another clock.
  std::shared_ptr<Timers> timers_;
};
