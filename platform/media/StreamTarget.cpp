// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamTarget.h"

#include <algorithm>

StreamTarget::StreamTarget(int startMs, int currentMs, std::int64_t nowMs)
    : start_ms_(startMs),
      ms_(std::clamp(currentMs, startMs, kLargestMs)),
      last_underflow_ms_(nowMs),
      settled_at_ms_(nowMs) {}

bool StreamTarget::Underflow(std::int64_t nowMs) {
  last_underflow_ms_ = nowMs;
  if (nowMs < settled_at_ms_ || ms_ >= kLargestMs) return false;
  ms_ = std::min(ms_ + std::max(ms_ / 2, 1), kLargestMs);
  settled_at_ms_ = nowMs + kSettleMs;
  return true;
}

bool StreamTarget::Resumed(std::int64_t nowMs) {
  if (ms_ <= start_ms_ || nowMs - last_underflow_ms_ < kRelaxAfterMs) return false;
  // The step back of a growth: 1.5 times smaller.
  ms_ = std::max(start_ms_, ms_ * 2 / 3);
  last_underflow_ms_ = nowMs;  // a minute more before the next step
  return true;
}
