// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioDriverChoice.h"
#include "AudioOutput.h"
#include "FrameClock.h"

// The fallback where no sound server answers its own protocol (ALSA alone, PipeWire without its
// pulse server), and what SDL_AUDIODRIVER chooses when set (the tests' `disk` and `dummy`). An
// SDL2 audio device, shown to mixers as "eumgam"; SDL's audio thread pulls the source.
// It keeps only what SDL does not say: when the device asks for frames (FrameClock), a device
// that stopped asking (SDL's PipeWire driver reports no lost daemon), and devices still closing
// (closing waits for SDL's audio thread). Its buffer is fixed at one that holds: SDL refills only
// when a whole period is free, and leaves holes at 256 and 512 frames even on a quiet machine.
// It cannot cork: the player closes it when idle.
class SdlAudioOutput final : public AudioOutput {
 public:
  static constexpr int kBufferFrames = 1024;
  // A device that has not asked for frames for this long is gone: SDL's PipeWire driver does
  // not report a daemon that went away, its callbacks just stop. (PulseAudio's may wait up to
  // two seconds for a server's first request, but its driver reports a loss.)
  static constexpr auto kSilentDeviceIsLost = std::chrono::seconds(1);

  // Starts SDL's audio subsystem if needed and opens the default device for
  // 44100 Hz stereo s16 (SDL converts if the hardware wants otherwise), with bufferFrames per
  // callback. Waits for devices still closing first. triedBefore: the ways that failed before
  // this one, named in the error, and drivers of theirs not tried again. Raises EMCIDeviceError
  // naming each driver tried and why it failed. Thread: GUI.
  explicit SdlAudioOutput(AudioSource& source, int bufferFrames = kBufferFrames,
                          const std::vector<AudioDriverAttempt>& triedBefore = {});
  // Returns once the source will not be pulled again; the device itself is closed on a
  // thread of its own (see WaitForClosedDevices).
  ~SdlAudioOutput() override;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  void Start() override;
  bool Lost() const override;
  std::int64_t NowNs() const override;
  std::int64_t CommandFrame(std::int64_t nowNs) const override;
  std::int64_t ReachedFrame(std::int64_t nowNs) const override;
  std::int64_t Rendered() const override { return feed_->clock->Rendered(); }
  int BufferFrames() const { return buffer_frames_; }

  // Returns once every device of a destroyed output is closed and SDL's audio subsystem is
  // shut if none is left open (a disk driver's file is then complete). Thread: GUI.
  static void WaitForClosedDevices();
  // The same, giving up after `limit`; true when none is left closing. Thread: GUI.
  static bool WaitForClosedDevices(std::chrono::milliseconds limit);

 private:
  // What the audio thread reads, under the device's lock (taken only to detach the source). It
  // outlives the output: it goes with the device, once closed.
  struct Feed {
    explicit Feed(AudioSource* s) : source(s) {}
    AudioSource* source;  // null once the output is gone: silence
    // Made once SDL has said the buffer size, before the callback first runs.
    std::optional<FrameClock> clock;
  };

  // Starts the audio subsystem (on the driver the hint names) and opens the device on it, with
  // the buffer size the constructor's contract gives; on failure the subsystem is shut again.
  AudioDriverAttempt TryDriver(const std::string& driver, int bufferFrames);
  static void Callback(void* userdata, std::uint8_t* stream, int len) noexcept;
  static void CloseDevice(std::uint32_t device, Feed* feed) noexcept;

  std::unique_ptr<Feed> feed_;
  std::uint32_t device_ = 0;
  int buffer_frames_ = 0;
  bool started_ = false;
  bool watch_silence_ = false;
};
