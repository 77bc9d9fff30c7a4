// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaceWatch.h"

#include <algorithm>
#include <utility>

#include "AudioFormat.h"

PaceWatch::PaceWatch(int bufferFrames)
    : period_ns_(std::int64_t{std::max(bufferFrames, 1)} * 1'000'000'000 / kSampleRate),
      callbacks_per_second_(std::max<std::int64_t>(kSampleRate / std::max(bufferFrames, 1), 1)) {}

void PaceWatch::Callback(std::int64_t timeNs) noexcept {
  const std::int64_t last = std::exchange(last_ns_, timeNs);
  if (last < 0) return;
  if (timeNs - last <= 2 * period_ns_) {
    ++on_time_;
    return;
  }
  if (on_time_ >= callbacks_per_second_ && ++stalls_ >= kStallsToFallBehind) {
    fell_behind_.store(true, std::memory_order_relaxed);
  }
  on_time_ = 0;
}
