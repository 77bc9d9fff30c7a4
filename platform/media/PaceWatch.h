// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Tells from the times of a device's callbacks whether its buffer is too small for this machine.
//
// A sound server holds about one buffer of the program's sound ahead of what it plays, so a
// callback that comes more than a period later than it should has let that queue run dry: the
// listener hears a gap. Some servers ask in bursts (PipeWire's graph asks for a whole quantum
// of several buffers at once), so "later than it should" is measured against the device's own
// rhythm: a stall is a gap between callbacks of more than two periods and more than half as
// much again as the largest gap of the calmest of the last few seconds.
//
// One stall can be chance; once kStallsToFallBehind of them have come, each after a second
// without one, the device has fallen behind and a larger buffer is due. Stalls in a row are
// one hold-up of the machine, and a server may take its time over a new stream's first
// requests, so neither counts twice or at all.
//
// Times are nanoseconds of one monotonic clock.
// Thread: Callback on the audio thread (no locks, no allocation); FellBehind from any thread.
class PaceWatch {
 public:
  static constexpr int kStallsToFallBehind = 2;

  explicit PaceWatch(int bufferFrames);

  // A callback ran at timeNs (never before the previous one).
  void Callback(std::int64_t timeNs) noexcept;
  bool FellBehind() const noexcept { return fell_behind_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::int64_t kSecondNs = 1'000'000'000;
  static constexpr std::size_t kSeconds = 8;

  // The largest gap of the calmest second seen, or 0 before a second has passed.
  std::int64_t CalmestLargestGap() const noexcept;

  std::int64_t period_ns_;
  // Audio thread only.
  std::int64_t last_ns_ = -1;
  std::int64_t steady_since_ns_ = 0;
  std::int64_t second_start_ns_ = 0;
  std::int64_t largest_gap_ns_ = 0;  // in the second under way
  std::array<std::int64_t, kSeconds> largest_gaps_ns_{};
  std::size_t seconds_ = 0;
  int stalls_ = 0;
  std::atomic<bool> fell_behind_{false};
};
