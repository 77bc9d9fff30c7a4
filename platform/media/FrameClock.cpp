// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameClock.h"

#include <algorithm>

#include "AudioFormat.h"

namespace {
constexpr std::int64_t kNsPerS = 1'000'000'000;
constexpr std::int64_t kNsPerMs = 1'000'000;
}  // namespace

FrameClock::FrameClock(int bufferFrames)
    : buffer_frames_(std::max(bufferFrames, 1)),
      window_(std::clamp<std::size_t>(static_cast<std::size_t>(kSampleRate / buffer_frames_) + 1, 4,
                                      kHistory)),
      reach_ns_(std::max(4 * TimeOfFrame(buffer_frames_), 50 * kNsPerMs)) {}

// Split into seconds so that neither product overflows however long the clock has run.
std::int64_t FrameClock::FrameOfTime(std::int64_t timeNs) noexcept {
  return timeNs / kNsPerS * kSampleRate + timeNs % kNsPerS * kSampleRate / kNsPerS;
}

std::int64_t FrameClock::TimeOfFrame(std::int64_t frame) noexcept {
  return frame / kSampleRate * kNsPerS +
         (frame % kSampleRate * kNsPerS + kSampleRate - 1) / kSampleRate;
}

void FrameClock::Start(std::int64_t nowNs) noexcept {
  start_ns_.store(nowNs, std::memory_order_release);
}

std::int64_t FrameClock::Callback(std::int64_t timeNs, std::int64_t frames) noexcept {
  const std::int64_t first = taken_;
  const std::int64_t lead = first - FrameOfTime(timeNs);
  leads_[next_] = lead;
  next_ = (next_ + 1) % window_;
  count_ = std::min(count_ + 1, window_);
  lead_.store(*std::max_element(leads_.begin(), leads_.begin() + count_),
              std::memory_order_relaxed);
  taken_ += frames;
  last_callback_ns_.store(timeNs, std::memory_order_relaxed);
  rendered_.store(taken_, std::memory_order_release);
  called_back_.store(true, std::memory_order_release);
  return first;
}

std::int64_t FrameClock::CommandFrame(std::int64_t nowNs) const noexcept {
  if (!called_back_.load(std::memory_order_acquire)) {
    const std::int64_t start = start_ns_.load(std::memory_order_acquire);
    if (start < 0) return 0;
    nowNs = std::max(nowNs, start);
    // A device asks for a buffer about one buffer before playing it.
    return FrameOfTime(nowNs) - FrameOfTime(start) + 2 * buffer_frames_;
  }
  const std::int64_t rendered = rendered_.load(std::memory_order_acquire);
  const std::int64_t placed =
      FrameOfTime(nowNs) + lead_.load(std::memory_order_relaxed) + buffer_frames_;
  return std::max(placed, rendered);
}

std::int64_t FrameClock::LastActivityNs() const noexcept {
  return called_back_.load(std::memory_order_acquire)
             ? last_callback_ns_.load(std::memory_order_relaxed)
             : start_ns_.load(std::memory_order_acquire);
}

std::int64_t FrameClock::ReachedFrame(std::int64_t nowNs) const noexcept {
  if (!called_back_.load(std::memory_order_acquire)) {
    const std::int64_t start = start_ns_.load(std::memory_order_acquire);
    if (start < 0) return 0;
    return CommandFrame(std::min(nowNs, start + reach_ns_));
  }
  // From what the device has taken, not from the lead: after a gap the lead in force is the
  // earlier, larger one for a while, but the device is behind it.
  const std::int64_t last = last_callback_ns_.load(std::memory_order_relaxed);
  return Rendered() + FrameOfTime(std::clamp(nowNs, last, last + reach_ns_)) - FrameOfTime(last);
}
