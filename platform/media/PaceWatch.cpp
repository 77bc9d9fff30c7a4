// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaceWatch.h"

#include <algorithm>

#include "FrameClock.h"

void PaceWatch::Callback(std::int64_t timeNs, std::int64_t firstFrame) noexcept {
  const std::int64_t lead = firstFrame - FrameClock::FrameOfTime(timeNs);
  if (second_start_ns_ < 0) {
    second_start_ns_ = timeNs;
    earliest_ = lead;
    return;
  }
  if (timeNs - second_start_ns_ < kSecondNs) {
    earliest_ = std::max(earliest_, lead);
    return;
  }
  // A second is over: compare it with the one before.
  ++seconds_;
  const bool stalled =
      seconds_ > 2 && previous_earliest_ - earliest_ > FrameClock::FrameOfTime(kLostNs);
  if (stalled && ++stalls_ >= kStallsToFallBehind) {
    fell_behind_.store(true, std::memory_order_relaxed);
  }
  previous_earliest_ = earliest_;
  earliest_ = lead;
  second_start_ns_ = timeNs;
}
