// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaceWatch.h"

#include <algorithm>

#include "AudioFormat.h"

PaceWatch::PaceWatch(int bufferFrames)
    : period_ns_(std::int64_t{std::max(bufferFrames, 1)} * kSecondNs / kSampleRate) {}

std::int64_t PaceWatch::CalmestLargestGap() const noexcept {
  const std::size_t seen = std::min(seconds_, kSeconds);
  if (seen == 0) return 0;
  return *std::min_element(largest_gaps_ns_.begin(), largest_gaps_ns_.begin() + seen);
}

void PaceWatch::Callback(std::int64_t timeNs) noexcept {
  if (last_ns_ < 0) {
    last_ns_ = steady_since_ns_ = second_start_ns_ = timeNs;
    return;
  }
  const std::int64_t gap = timeNs - last_ns_;
  if (gap > std::max(2 * period_ns_, CalmestLargestGap() * 3 / 2)) {
    // Counted only with the device's rhythm known and a second without a stall before it.
    if (seconds_ > 0 && last_ns_ - steady_since_ns_ >= kSecondNs &&
        ++stalls_ >= kStallsToFallBehind) {
      fell_behind_.store(true, std::memory_order_relaxed);
    }
    steady_since_ns_ = timeNs;
  }
  last_ns_ = timeNs;
  largest_gap_ns_ = std::max(largest_gap_ns_, gap);
  if (timeNs - second_start_ns_ >= kSecondNs) {
    largest_gaps_ns_[seconds_ % kSeconds] = largest_gap_ns_;
    ++seconds_;
    largest_gap_ns_ = 0;
    second_start_ns_ = timeNs;
  }
}
