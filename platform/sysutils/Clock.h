#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The time source of the program: Sleep, the media player's audio and the window timers all
// follow it. In normal runs it is the real monotonic clock; tests install a VirtualClock so
// that seconds of playing run in microseconds with the same order of events.
//
// Thread: the GUI thread only.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin, never decreasing.
  virtual std::int64_t NowMs() const = 0;
  // Blocks the calling thread for ms milliseconds without processing any window message.
  virtual void Sleep(int ms) = 0;
};

// The clock in force. Never null: the real clock unless a test installed another one.
Clock& CurrentClock();
// Installs clock (not owned) as the clock in force; nullptr restores the real clock.
void InstallClock(Clock* clock);

// Blocks the GUI thread for ms milliseconds (ms <= 0 returns at once).
void Sleep(int ms);

class RealClock final : public Clock {
 public:
  std::int64_t NowMs() const override;
  void Sleep(int ms) override;
};

// A clock whose time moves only when told to.
//   Sleep(ms)   moves time on by ms, as a blocked thread sees it: listeners (audio outputs)
//               follow, but no timer fires.
//   RunFor(ms)  moves time on by ms as an idle event loop sees it: each timer fires when it
//               falls due, in order of due time, its callback free to Sleep in turn. A timer
//               whose ticks fell due while the thread was blocked fires once, not once per
//               missed period.
class VirtualClock final : public Clock {
 public:
  using Listener = std::function<void(std::int64_t nowMs)>;
  using TimerCallback = std::function<void()>;

  VirtualClock() = default;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  std::int64_t NowMs() const override { return now_ms_; }
  void Sleep(int ms) override;
  void RunFor(std::int64_t ms);

  // Called after every step of time with the new time. Returns an id for RemoveListener.
  int AddListener(Listener listener);
  void RemoveListener(int id);

  // Periodic timers for the window layer. StartTimer returns an id; the first tick falls due
  // periodMs from now.
  int StartTimer(int periodMs, TimerCallback callback);
  void StopTimer(int id);
  bool TimerActive(int id) const;

 private:
  struct Timer {
    int id;
    int period_ms;
    std::int64_t due_ms;
    TimerCallback callback;
  };
  struct ListenerEntry {
    int id;
    Listener listener;
  };
  void AdvanceTo(std::int64_t ms);
  Timer* EarliestDue(std::int64_t limit);

  std::int64_t now_ms_ = 0;
  int next_id_ = 1;
  std::vector<Timer> timers_;
  std::vector<ListenerEntry> listeners_;
};
