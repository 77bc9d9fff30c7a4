// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

// Tells from the times of a device's callbacks whether its buffer is too small for this machine.
//
// A sound server holds about one buffer of the program's sound ahead of what it plays, so a
// callback that comes more than a period later than the one before it has let that queue run
// dry: the listener hears a gap. One such stall can be chance; once kStallsToFallBehind of them
// have come, each after a second of callbacks on time, the device has fallen behind and a
// larger buffer is due. A stall before the device has run a second on time does not count: a
// server may take its time over a new stream's first requests.
//
// Times are nanoseconds of one monotonic clock.
// Thread: Callback on the audio thread (no locks, no allocation); FellBehind from any thread.
class PaceWatch {
 public:
  static constexpr int kStallsToFallBehind = 2;

  explicit PaceWatch(int bufferFrames);

  // A callback ran at timeNs.
  void Callback(std::int64_t timeNs) noexcept;
  bool FellBehind() const noexcept { return fell_behind_.load(std::memory_order_relaxed); }

 private:
  std::int64_t period_ns_;
  std::int64_t callbacks_per_second_;
  // Audio thread only.
  std::int64_t last_ns_ = -1;
  std::int64_t on_time_ = 0;
  int stalls_ = 0;
  std::atomic<bool> fell_behind_{false};
};
