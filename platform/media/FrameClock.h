// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// What an output knows of its device's time line: which frames it has taken, when, and so where
// in the stream a command issued now belongs. The one place frames are counted: each callback
// asks the clock for the frames it renders.
//
// A command can only change frames not yet rendered, so taking effect "at the next callback"
// makes its delay depend on when in the period it came: anything from nothing to a whole
// period. Instead, every callback reports when it ran; from the earliest of the recent callbacks
// (the one the scheduler did not hold up) the clock knows how far ahead of time the device
// renders, and puts a command issued at t at the frame that plays one buffer after t's own
// frame. Before the device has called back at all, a command is placed by the time since Start,
// so that a device that starts late plays the commands late but as far apart as they were made.
//
// The placement follows the device: when its server loses time, it asks for every frame later
// and the placement moves with it. That is right only in silence; a player keeps a sounding
// note on the frame it started at (TMediaPlayer).
//
// Times are nanoseconds of one monotonic clock; frames count from the device's first.
// Used where the device says nothing but when it asks for frames (SDL, and the virtual device
// of the tests).
//
// Thread: Start on the GUI thread before the device runs; Callback on the audio thread (no locks,
// no allocation); the queries from any thread.
class FrameClock {
 public:
  explicit FrameClock(int bufferFrames);

  // The device is started at nowNs.
  void Start(std::int64_t nowNs) noexcept;
  // A callback ran at timeNs and takes `frames` frames: returns the first of them.
  std::int64_t Callback(std::int64_t timeNs, std::int64_t frames) noexcept;

  // The frame at which a command issued at nowNs takes effect in silence: never one already
  // rendered; before the first callback, the time since Start and two buffers (what a device
  // asks for ahead, and one buffer more).
  std::int64_t CommandFrame(std::int64_t nowNs) const noexcept;
  // The frame the device's stream has reached at nowNs on the commands' time line: the frames it
  // has taken, and time since then, which stands still from a little after the last callback (a
  // device that stopped asking for frames); before the first callback, as CommandFrame until a
  // little after Start.
  std::int64_t ReachedFrame(std::int64_t nowNs) const noexcept;
  // Frames taken by the device so far.
  std::int64_t Rendered() const noexcept { return rendered_.load(std::memory_order_acquire); }
  bool CalledBack() const noexcept { return called_back_.load(std::memory_order_acquire); }
  // The time of the last callback, or of Start before the first; -1 before Start.
  std::int64_t LastActivityNs() const noexcept;
  int BufferFrames() const noexcept { return static_cast<int>(buffer_frames_); }

  // The frame of the sample clock that timeNs falls in (rounded down; timeNs >= 0).
  static std::int64_t FrameOfTime(std::int64_t timeNs) noexcept;
  // The earliest time that falls in frame (frame >= 0).
  static std::int64_t TimeOfFrame(std::int64_t frame) noexcept;

 private:
  // How many frames ahead of the sample clock a callback renders, over about a second of
  // callbacks: the largest counts (the callback that came earliest).
  static constexpr std::size_t kHistory = 256;

  std::int64_t buffer_frames_;
  std::size_t window_;
  // How long past the last callback ReachedFrame still moves: a device's callbacks come in
  // bursts and late, but one that stays silent this long has stopped taking frames.
  std::int64_t reach_ns_;
  // Audio thread only.
  std::array<std::int64_t, kHistory> leads_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::int64_t taken_ = 0;
  // Published for the queries.
  std::atomic<std::int64_t> start_ns_{-1};
  std::atomic<bool> called_back_{false};
  std::atomic<std::int64_t> last_callback_ns_{0};
  std::atomic<std::int64_t> lead_{0};
  std::atomic<std::int64_t> rendered_{0};
};
