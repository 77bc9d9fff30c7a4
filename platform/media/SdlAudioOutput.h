// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "AudioOutput.h"
#include "FrameClock.h"

// An SDL2 audio device, opened on the driver SDL picks (SDL_AUDIODRIVER is honoured, so the
// `dummy` and `disk` drivers serve headless runs). SDL's audio thread pulls the source.
class SdlAudioOutput final : public AudioOutput {
 public:
  // 23 ms. A command is heard this buffer plus what the server holds ahead (about as much)
  // after it was issued (FrameClock). Smaller buffers shorten that, but with a build running
  // on the machine the server's queue then runs dry and the notes break up; and the device
  // plays silence for the whole run, so they wake an idle program more often (README,
  // Benchmarks).
  static constexpr int kDefaultBufferFrames = 1024;

  // Starts SDL's audio subsystem if needed and opens the default device for
  // 44100 Hz stereo s16 (SDL converts if the hardware wants otherwise). Raises
  // EMCIDeviceError naming SDL's error when either fails. Thread: GUI.
  explicit SdlAudioOutput(AudioSource& source, int bufferFrames = kDefaultBufferFrames);
  // Closes the device; returns after the audio thread has ended.
  ~SdlAudioOutput() override;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  void Start() override;
  void Lock() override;
  void Unlock() override;
  int BufferFrames() const override { return buffer_frames_; }
  std::int64_t CommandFrame() const override;

 private:
  static void Callback(void* userdata, std::uint8_t* stream, int len) noexcept;

  AudioSource& source_;
  std::uint32_t device_ = 0;
  int buffer_frames_ = 0;
  // Frames handed to the device so far; audio thread only.
  std::int64_t rendered_ = 0;
  // Made once SDL has said the buffer size, before the callback first runs.
  std::optional<FrameClock> clock_;
};
