// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameClock.h"

#include <algorithm>

#include "AudioFormat.h"

namespace {
constexpr std::int64_t kNsPerS = 1'000'000'000;
}  // namespace

FrameClock::FrameClock(int bufferFrames)
    : buffer_frames_(std::max(bufferFrames, 1)),
      window_(std::clamp<std::size_t>(static_cast<std::size_t>(kSampleRate / buffer_frames_) + 1, 4,
                                      kHistory)) {}

// Split into seconds so that neither product overflows however long the clock has run.
std::int64_t FrameClock::FrameOfTime(std::int64_t timeNs) noexcept {
  return timeNs / kNsPerS * kSampleRate + timeNs % kNsPerS * kSampleRate / kNsPerS;
}

std::int64_t FrameClock::TimeOfFrame(std::int64_t frame) noexcept {
  return frame / kSampleRate * kNsPerS +
         (frame % kSampleRate * kNsPerS + kSampleRate - 1) / kSampleRate;
}

void FrameClock::Callback(std::int64_t timeNs, std::int64_t firstFrame,
                          std::int64_t frames) noexcept {
  leads_[next_] = firstFrame - FrameOfTime(timeNs);
  next_ = (next_ + 1) % window_;
  count_ = std::min(count_ + 1, window_);
  const std::int64_t earliest = *std::max_element(leads_.begin(), leads_.begin() + count_);
  const std::int64_t lead = lead_.load(std::memory_order_relaxed);
  if (!started_.load(std::memory_order_relaxed) || earliest > lead + kSlackFrames ||
      earliest < lead - kSlackFrames) {
    lead_.store(earliest, std::memory_order_relaxed);
  }
  rendered_.store(firstFrame + frames, std::memory_order_release);
  started_.store(true, std::memory_order_release);
}

std::int64_t FrameClock::CommandFrame(std::int64_t timeNs) const noexcept {
  if (!started_.load(std::memory_order_acquire)) return 0;
  const std::int64_t rendered = rendered_.load(std::memory_order_acquire);
  const std::int64_t placed =
      FrameOfTime(timeNs) + lead_.load(std::memory_order_relaxed) + buffer_frames_;
  return std::max(placed, rendered);
}
