// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "AudioSource.h"

// The writer of a sound server's stream: renders the source into what the server asks for, and
// keeps the output's one time line from what the server reports of the stream (the frame being
// heard, and whether it plays). Nothing here guesses the server's state from when it asks.
//
// A command issued at t belongs at the frame heard at t plus the stream's latency (the frames it
// holds ahead of the one heard, at its fullest), so that every command in silence is heard the
// same time after it was issued; never at a frame already rendered.
//
// Frames count on across streams: after the server restarted, the new stream's frame 0 is the
// next frame rendered. The time without a server passed for the player too, which anchors a
// sounding note to the wall clock: what would have sounded meanwhile is rendered into nothing,
// so that the new stream goes on where the wall clock is, not as far behind it as the server
// was away.
//
// Thread: BeginStream, Write and Timing on the writer's thread (the stream's main loop), one
// at a time; no lock, no allocation. The queries from any thread, lock-free.
class StreamWriter {
 public:
  explicit StreamWriter(AudioSource& source) : source_(source) {}

  // A new stream begins at nowNs (steady clock): its frame 0 is the next frame rendered, after
  // the time since the last stream last played (kLongestGapMs at most); nothing of it is heard
  // yet.
  void BeginStream(std::int64_t nowNs) noexcept;
  // Fills out with the next `frames` frames of the source.
  void Write(std::int16_t* out, std::size_t frames) noexcept;
  // The server's report: at timeNs (steady clock), the stream's frame streamFrame is heard, and
  // the stream is playing (not corked, not waiting to be refilled) or not.
  void Timing(std::int64_t streamFrame, std::int64_t timeNs, bool playing) noexcept;

  std::int64_t CommandFrame(std::int64_t nowNs) const noexcept;
  // The frame heard at nowNs: the last report, moved on by the time since while the stream
  // plays, never past the frames rendered.
  std::int64_t ReachedFrame(std::int64_t nowNs) const noexcept;
  std::int64_t Rendered() const noexcept { return rendered_.load(std::memory_order_acquire); }
  // The frames the stream held ahead of the one heard, at its fullest lately; 0 before a report.
  std::int64_t LatencyFrames() const noexcept { return latency_.load(std::memory_order_relaxed); }

 private:
  // About a second of the server's reports at a small latency.
  static constexpr std::size_t kLatencyHistory = 128;
  static constexpr std::int64_t kLongestGapMs = 10'000;

  struct Report {
    std::int64_t heard;   // on the output's time line
    std::int64_t timeNs;  // -1: none yet
    bool playing;
  };
  // Read consistently against a concurrent Timing (a sequence lock: the writer never waits).
  Report LastReport() const noexcept;

  AudioSource& source_;
  // Writer's thread only.
  std::int64_t stream_base_ = 0;
  std::int64_t last_played_ns_ = -1;  // the last report of a playing stream
  std::array<std::int64_t, kLatencyHistory> latencies_{};
  std::size_t latency_count_ = 0;
  std::size_t latency_next_ = 0;
  // Published.
  std::atomic<std::int64_t> rendered_{0};
  std::atomic<std::int64_t> latency_{0};
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::int64_t> heard_{0};
  std::atomic<std::int64_t> heard_ns_{-1};
  std::atomic<bool> playing_{false};
};
