// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "AudioOutput.h"
#include "Clock.h"
#include "VirtualAudioOutput.h"

// Test support: for its lifetime, time is a VirtualClock (Sleep and timers follow it) and every
// audio output is a VirtualAudioOutput on that clock, whose frames are kept here. Destruction
// puts back the clock and the output factory that were in force.
//
//   ScopedVirtualAudio audio;
//   TMediaPlayer player; ... player.Open(); player.Play();
//   audio.Clock().RunFor(1000);
//   audio.CapturedBetween(t0, t0 + 1000);  // what that second of commands sounded like
//
// Players and windows that open outputs must be destroyed before this object.
// Thread: the GUI (test) thread only.
class ScopedVirtualAudio {
 public:
  ScopedVirtualAudio();
  ~ScopedVirtualAudio();
  ScopedVirtualAudio(const ScopedVirtualAudio&) = delete;
  ScopedVirtualAudio& operator=(const ScopedVirtualAudio&) = delete;

  VirtualClock& Clock() { return clock_; }

  // Outputs created so far, in order of creation.
  int OutputCount() const { return static_cast<int>(captures_.size()); }
  // Frames played by the most recently created output (or output `index`), interleaved
  // stereo, from its start; empty if there is none.
  const std::vector<std::int16_t>& Captured() const;
  const std::vector<std::int16_t>& Captured(int index) const;
  // Clock time of the first captured frame of the most recent output; -1 if none started.
  std::int64_t CaptureStartMs() const;
  // The frames of the most recent output that the commands issued between clock times fromMs
  // and toMs govern, on a device that keeps to its script: from the frame a command issued in
  // silence at fromMs takes effect at, to the one a command at toMs would; clipped to what was
  // captured. The device takes those frames only later: let the clock run on before looking.
  std::vector<std::int16_t> CapturedBetween(std::int64_t fromMs, std::int64_t toMs) const;
  // The output frame a command issued in silence at clock time ms takes effect at, on the most
  // recent output (from its start; ms not before it), when its device keeps to a script without
  // faults: what it asks for ahead, and one buffer.
  std::int64_t CommandFrameAt(std::int64_t ms) const;

  // Outputs opened from now on behave as script says (a perfect device by default).
  void SetScript(DeviceScript script) { script_ = std::move(script); }
  // All an output recorded: the most recent one, or output `index`.
  const VirtualAudioCapture& Capture() const { return captures_.back(); }
  const VirtualAudioCapture& Capture(int index) const {
    return captures_.at(static_cast<std::size_t>(index));
  }

  // The most recent output loses its device, as when the sound server goes away.
  void LoseDevice();

  // From now on outputs fail to open, raising EMCIDeviceError with message (empty: they open
  // again).
  void FailOutputs(std::string message) { failure_ = std::move(message); }

 private:
  VirtualClock clock_;
  ::Clock* previous_clock_;
  AudioOutputFactory previous_factory_;
  std::deque<VirtualAudioCapture> captures_;  // a deque keeps each capture where it is
  std::string failure_;
  DeviceScript script_;
};
