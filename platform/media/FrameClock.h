// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Places commands in an output's stream so that each is heard the same time after it was
// issued, whatever the phase of the device's callbacks.
//
// A command can only change frames not yet rendered, so taking effect "at the next callback"
// makes its delay depend on when in the period it came: anything from nothing to a whole
// period. Instead, every callback reports when it ran and which frame it starts at; from the
// earliest of the recent callbacks (the one the scheduler did not hold up) the clock knows how
// far ahead of time the output renders, and puts a command issued at t at the frame that
// plays one buffer after t's own frame. A command issued just after a callback still lands in
// the next buffer, so no command comes late and all share one delay: a buffer plus what the
// device holds ahead.
//
// Times are nanoseconds of one monotonic clock; frames count from the output's first.
// Thread: Callback on the audio thread (no locks, no allocation); CommandFrame from any thread.
class FrameClock {
 public:
  explicit FrameClock(int bufferFrames);

  // A callback ran at timeNs and renders frames [firstFrame, firstFrame + frames).
  void Callback(std::int64_t timeNs, std::int64_t firstFrame, std::int64_t frames) noexcept;
  // The frame at which a command issued at timeNs takes effect: never one already rendered
  // (or being rendered), and before the first callback the first frame.
  std::int64_t CommandFrame(std::int64_t timeNs) const noexcept;

  // The frame of the sample clock that timeNs falls in (rounded down; timeNs >= 0).
  static std::int64_t FrameOfTime(std::int64_t timeNs) noexcept;
  // The earliest time that falls in frame (frame >= 0).
  static std::int64_t TimeOfFrame(std::int64_t frame) noexcept;

 private:
  // How many frames ahead of the sample clock a callback renders, over about a second of
  // callbacks: the largest counts (the callback that came earliest).
  static constexpr std::size_t kHistory = 256;
  // The lead in force moves only by more than this, so that a Play and the Stop a second later
  // are an exact number of frames apart (1 ms).
  static constexpr std::int64_t kSlackFrames = 44;

  std::int64_t buffer_frames_;
  std::size_t window_;
  // Audio thread only.
  std::array<std::int64_t, kHistory> leads_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  // Published for CommandFrame.
  std::atomic<bool> started_{false};
  std::atomic<std::int64_t> lead_{0};
  std::atomic<std::int64_t> rendered_{0};
};
