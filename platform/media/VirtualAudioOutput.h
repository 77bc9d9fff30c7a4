// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "AudioOutput.h"
#include "Clock.h"
#include "FrameClock.h"
#include "SdlAudioOutput.h"

// What a VirtualAudioOutput has played: every frame pulled since Start, interleaved stereo.
struct VirtualAudioCapture {
  // Clock time of the first frame; -1 until the output starts.
  std::int64_t startMs = -1;
  std::vector<std::int16_t> samples;
  // Set by a test: the device is gone. The output goes on pulling frames at the clock's pace,
  // as SDL does with a lost device, but nothing more reaches the capture.
  bool lost = false;
  // Set by a test: the device keeps up poorly (AudioOutput::FellBehind).
  bool fellBehind = false;
};

// An output that plays in virtual time. Its device takes whole buffers of kBufferFrames, the
// one starting at frame n as the clock reaches n's time (frame n plays at startMs + n / 44100
// s), and commands are placed by the same FrameClock as the SDL output's, fed with those
// callback times: a command issued at clock time t takes effect at output frame
// FramesInMs(t) - FramesInMs(startMs) + kBufferFrames, one buffer after t's own frame.
// Whenever the clock moves it pulls every frame before that one (no later command can change
// them), so the capture always holds the sound of the commands issued so far; how the frames
// are cut into calls changes nothing of what is rendered.
// Everything runs on the thread that moves the clock, so Lock and Unlock do nothing.
// The clock and the capture are not owned and must outlive the output.
class VirtualAudioOutput final : public AudioOutput {
 public:
  // As a real device starts with: the tests hear the program's delay.
  static constexpr int kBufferFrames = SdlAudioOutput::kStartBufferFrames;

  VirtualAudioOutput(AudioSource& source, VirtualClock& clock, VirtualAudioCapture& capture);
  ~VirtualAudioOutput() override;
  VirtualAudioOutput(const VirtualAudioOutput&) = delete;
  VirtualAudioOutput& operator=(const VirtualAudioOutput&) = delete;

  void Start() override;
  bool Lost() const override { return capture_.lost; }
  bool FellBehind() const override { return capture_.fellBehind; }
  void Lock() override {}
  void Unlock() override {}
  int BufferFrames() const override { return kBufferFrames; }
  std::int64_t CommandFrame() const override;

 private:
  void CatchUp(std::int64_t nowMs);

  AudioSource& source_;
  VirtualClock& clock_;
  VirtualAudioCapture& capture_;
  FrameClock frame_clock_{kBufferFrames};
  int listener_ = 0;
  std::int64_t callbacks_ = 0;
  std::int64_t pulled_frames_ = 0;
  std::vector<std::int16_t> nowhere_;
};
