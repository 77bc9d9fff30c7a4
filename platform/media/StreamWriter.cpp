// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamWriter.h"

#include <algorithm>

#include "AudioFormat.h"
#include "FrameClock.h"

// Keeps one count of rendered frames as the time line, and places the server's reports on it.
// Write advances the count; Timing adds stream_base_ to the server's frame and publishes the
// result, from which ReachedFrame and CommandFrame calculate. BeginStream must precede a stream's
// first Write, as it takes the base from the count.
void StreamWriter::BeginStream(std::int64_t nowNs) noexcept {
  // Skipped when no playing report has come since the last BeginStream. A gap of 2 s gives 88200
  // frames at 44100 Hz: 172 blocks of 512, then one of 136.
  if (last_played_ns_ >= 0 && nowNs > last_played_ns_) {
    const std::int64_t gapMs = std::min((nowNs - last_played_ns_) / 1'000'000, kLongestGapMs);
    std::int64_t left = FramesInMs(gapMs);
    std::array<std::int16_t, 512 * kChannels> nowhere;
    while (left > 0) {
      const std::int64_t frames = std::min<std::int64_t>(left, 512);
      Write(nowhere.data(), static_cast<std::size_t>(frames));
      left -= frames;
    }
  }
  // Forgotten so that the same gap is not rendered again if another stream begins before this one
  // plays.
  last_played_ns_ = -1;
  stream_base_ = rendered_.load(std::memory_order_relaxed);
  // Time -1 withdraws the old stream's report but leaves the latency history as it was.
  Timing(0, -1, false);
}

void StreamWriter::Write(std::int16_t* out, std::size_t frames) noexcept {
  const std::int64_t first = rendered_.load(std::memory_order_relaxed);
  source_.Render(first, out, frames);
  rendered_.store(first + static_cast<std::int64_t>(frames), std::memory_order_release);
}

void StreamWriter::Timing(std::int64_t streamFrame, std::int64_t timeNs, bool playing) noexcept {
  const std::int64_t heard = stream_base_ + streamFrame;
  if (playing && timeNs >= 0) last_played_ns_ = timeNs;
  if (timeNs >= 0) {
    // With 6000 frames rendered and frame 4000 heard, the latency is 2000.
    latencies_[latency_next_] = rendered_.load(std::memory_order_relaxed) - heard;
    latency_next_ = (latency_next_ + 1) % kLatencyHistory;
    latency_count_ = std::min(latency_count_ + 1, kLatencyHistory);
    latency_.store(
        std::max<std::int64_t>(
            0, *std::max_element(latencies_.begin(), latencies_.begin() + latency_count_)),
        std::memory_order_relaxed);
  }
  // A sequence lock of atomics alone: each field's release store keeps the odd mark before it,
  // and a reader that sees any new field sees the mark.
  const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  heard_.store(heard, std::memory_order_release);
  heard_ns_.store(timeNs, std::memory_order_release);
  playing_.store(playing, std::memory_order_release);
  sequence_.store(sequence + 2, std::memory_order_release);
}

StreamWriter::Report StreamWriter::LastReport() const noexcept {
  for (;;) {
    const std::uint64_t before = sequence_.load(std::memory_order_acquire);
    // Acquire loads: the second look at the sequence cannot move before them.
    const Report report{heard_.load(std::memory_order_acquire),
                        heard_ns_.load(std::memory_order_acquire),
                        playing_.load(std::memory_order_acquire)};
    // An odd or changed number means Timing was storing meanwhile, so the fields may be mixed:
    // read again.
    if (before % 2 == 0 && sequence_.load(std::memory_order_relaxed) == before) return report;
  }
}

std::int64_t StreamWriter::ReachedFrame(std::int64_t nowNs) const noexcept {
  const Report report = LastReport();
  const std::int64_t rendered = Rendered();
  if (report.timeNs < 0) return std::min(report.heard, rendered);
  std::int64_t heard = report.heard;
  if (report.playing && nowNs > report.timeNs) {
    heard += FrameClock::FrameOfTime(nowNs) - FrameClock::FrameOfTime(report.timeNs);
  }
  // Extrapolation runs on when reports stop; the cap holds it to frames that exist.
  return std::min(heard, rendered);
}

std::int64_t StreamWriter::CommandFrame(std::int64_t nowNs) const noexcept {
  // Reached 4000 with latency 2000 gives 6000, or 6500 if that many are already rendered.
  return std::max(ReachedFrame(nowNs) + LatencyFrames(), Rendered());
}
