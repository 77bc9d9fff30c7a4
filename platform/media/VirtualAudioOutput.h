// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "AudioOutput.h"
#include "Clock.h"

// What a VirtualAudioOutput has played: every frame pulled since Start, interleaved stereo.
struct VirtualAudioCapture {
  // Clock time of the first frame; -1 until the output starts.
  std::int64_t startMs = -1;
  std::vector<std::int16_t> samples;
};

// An output that plays in virtual time: whenever the clock moves on to t, it pulls exactly
// the frames due by t (FramesInMs(t - startMs) in all) and appends them to the capture.
// Everything runs on the thread that moves the clock, so Lock and Unlock do nothing.
// The clock and the capture are not owned and must outlive the output.
class VirtualAudioOutput final : public AudioOutput {
 public:
  static constexpr int kBufferFrames = 512;

  VirtualAudioOutput(AudioSource& source, VirtualClock& clock, VirtualAudioCapture& capture);
  ~VirtualAudioOutput() override;
  VirtualAudioOutput(const VirtualAudioOutput&) = delete;
  VirtualAudioOutput& operator=(const VirtualAudioOutput&) = delete;

  void Start() override;
  void Lock() override {}
  void Unlock() override {}
  int BufferFrames() const override { return kBufferFrames; }

 private:
  void CatchUp(std::int64_t nowMs);

  AudioSource& source_;
  VirtualClock& clock_;
  VirtualAudioCapture& capture_;
  int listener_ = 0;
  std::int64_t pulled_frames_ = 0;
};
