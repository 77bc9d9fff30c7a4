// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaceWatch.h"

#include <algorithm>

#include "FrameClock.h"

// Compares the largest lead of each second of callbacks with that of the second before, and sets
// fell_behind_ once enough large drops between audible seconds have been counted.
void PaceWatch::Callback(std::int64_t timeNs, std::int64_t lead) noexcept {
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
  const bool stalled = seconds_ > kSettlingSeconds && audible_ && previous_audible_ &&
                       previous_earliest_ - earliest_ > FrameClock::FrameOfTime(kLostNs);
  if (stalled && ++stalls_ >= kStallsToFallBehind) {
    fell_behind_.store(true, std::memory_order_relaxed);
  }
  previous_earliest_ = earliest_;
  previous_audible_ = audible_;
  // The callback that closes a second also opens the next, so its lead seeds the new maximum.
  earliest_ = lead;
  audible_ = false;
  second_start_ns_ = timeNs;
}
