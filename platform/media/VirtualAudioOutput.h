// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "AudioOutput.h"
#include "Clock.h"
#include "FrameClock.h"

// How a virtual device behaves: the faults real devices and their servers have, on purpose.
// Times are milliseconds after the output's Start.
struct DeviceScript {
  int bufferFrames = 256;
  // The device asks for each buffer this many buffers before it plays it, the first ones all at
  // once when it starts.
  int aheadBuffers = 1;
  // The first callback comes this late (a server taking its time over a new stream).
  std::int64_t firstCallbackLateMs = 0;
  // Callbacks come up to this many periods late (never early; a fixed pseudo-random series).
  double jitterPeriods = 0;
  // Buffers asked for at once, all when the first of them is due (PipeWire asks for its
  // quantum).
  int burst = 1;
  // The server stops asking for frames at atMs for lengthMs, then asks on from where it left:
  // every later frame plays that much later (it filled the gap with silence).
  struct Gap {
    std::int64_t atMs;
    std::int64_t lengthMs;
  };
  std::vector<Gap> gaps;
  // The device's clock against the system's, in parts per million (positive: it runs fast).
  double driftPpm = 0;
  // The device goes at this time (-1: never); nothing more is heard.
  std::int64_t loseAtMs = -1;
  // A lost device stops asking for frames (PipeWire) and is known lost only a second later,
  // instead of asking on into nowhere and being reported at once (PulseAudio).
  bool lossStopsCallbacks = false;
};

// What a VirtualAudioOutput has played: every frame its device took while not lost,
// interleaved stereo, and when it took them.
struct VirtualAudioCapture {
  // Clock time of Start; -1 until the output starts.
  std::int64_t startMs = -1;
  std::vector<std::int16_t> samples;
  struct Callback {
    std::int64_t timeNs;
    std::int64_t firstFrame;
  };
  std::vector<Callback> callbacks;
  // Set by a test: the device is gone, from now on (as DeviceScript::loseAtMs).
  bool lost = false;
};

// An output that plays in virtual time, as its script says. Whenever the clock moves, the
// device's callbacks that have fallen due run, each at its own time, and render a whole buffer
// through the same FrameClock as the SDL output's. Nothing is pulled at Start: the first
// callback comes when the clock next moves, as with a real device. It cannot cork, and is
// closed when idle, as the SDL output is.
// Everything runs on the thread that moves the clock.
// The clock and the capture are not owned and must outlive the output.
class VirtualAudioOutput final : public AudioOutput {
 public:
  VirtualAudioOutput(AudioSource& source, VirtualClock& clock, VirtualAudioCapture& capture,
                     DeviceScript script = {});
  ~VirtualAudioOutput() override;
  VirtualAudioOutput(const VirtualAudioOutput&) = delete;
  VirtualAudioOutput& operator=(const VirtualAudioOutput&) = delete;

  void Start() override;
  bool Lost() const override;
  std::int64_t NowNs() const override;
  std::int64_t CommandFrame(std::int64_t nowNs) const override {
    return frame_clock_.CommandFrame(nowNs);
  }
  std::int64_t ReachedFrame(std::int64_t nowNs) const override {
    return frame_clock_.ReachedFrame(nowNs);
  }
  std::int64_t Rendered() const override { return frame_clock_.Rendered(); }
  int BufferFrames() const { return script_.bufferFrames; }
  const FrameClock& Clock() const { return frame_clock_; }

 private:
  // When callback n (the one that takes buffer n) is due, in ns of the clock, without jitter.
  std::int64_t DueNs(std::int64_t n) const;
  void CatchUp(std::int64_t nowMs);
  bool LostAt(std::int64_t timeNs) const;

  AudioSource& source_;
  VirtualClock& clock_;
  VirtualAudioCapture& capture_;
  DeviceScript script_;
  FrameClock frame_clock_;
  int listener_ = 0;
  std::int64_t start_ns_ = 0;
  std::vector<std::int16_t> buffer_;
};
