// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AudioDriverChoice.h"
#include "AudioOutput.h"
#include "FrameClock.h"

// An SDL2 audio device, shown to mixers as "eumgam". SDL_AUDIODRIVER is honoured as it stands
// (so the `dummy` and `disk` drivers serve headless runs); without it every real driver is
// tried in SDL's order until one opens a device (AudioDriverChoice.h). SDL's audio thread
// pulls the source.
class SdlAudioOutput final : public AudioOutput {
 public:
  // A command is heard this buffer plus what the server holds ahead (about as much) after it
  // was issued (FrameClock). A real device starts with 256 frames (5.8 ms); when it falls behind
  // (PaceWatch: the server's queue ran dry, as with a build running on the machine), the next
  // device opens with twice as many, up to kLargestBufferFrames (bench/README.md).
  static constexpr int kStartBufferFrames = 256;
  static constexpr int kLargestBufferFrames = 2048;
  // The disk and dummy drivers are not heard, and keep their pace in whole milliseconds, which
  // a small buffer would turn into a clock 16% fast.
  static constexpr int kUnheardBufferFrames = 1024;
  // A device that has not asked for frames for this long is gone: SDL's PipeWire driver does
  // not report a daemon that went away, its callbacks just stop. (PulseAudio's may wait up to
  // two seconds for a server's first request, but its driver reports a loss.)
  static constexpr auto kSilentDeviceIsLost = std::chrono::seconds(1);

  // Starts SDL's audio subsystem if needed and opens the default device for
  // 44100 Hz stereo s16 (SDL converts if the hardware wants otherwise), with bufferFrames per
  // callback; 0 asks for the size this machine has kept up with so far (BufferFramesInForce).
  // Waits for devices still closing first. Raises EMCIDeviceError naming each driver tried and
  // why it failed. Thread: GUI.
  explicit SdlAudioOutput(AudioSource& source, int bufferFrames = 0);
  // Returns once the source will not be pulled again; the device itself is closed on a
  // thread of its own (see WaitForClosedDevices).
  ~SdlAudioOutput() override;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  void Start() override;
  bool Lost() const override;
  // Its server has had to fill gaps in the sound (PaceWatch) and a larger buffer is to be had: the
  // next device opens with it. Thread: GUI.
  bool FellBehind() const override;
  void Lock() override;
  void Unlock() override;
  int BufferFrames() const override { return buffer_frames_; }
  std::int64_t NowNs() const override;
  const FrameClock& Clock() const override { return *feed_->clock; }

  // Returns once every device of a destroyed output is closed and SDL's audio subsystem is
  // shut if none is left open (a disk driver's file is then complete). Thread: GUI.
  static void WaitForClosedDevices();
  // The same, giving up after `limit`; true when none is left closing. Thread: GUI.
  static bool WaitForClosedDevices(std::chrono::milliseconds limit);
  // The buffer a device opened now gets on a heard driver: kStartBufferFrames, doubled each time
  // a device fell behind. Thread: any.
  static int BufferFramesInForce();

 private:
  // What the audio thread reads, under the device's lock. It outlives the output: it goes with
  // the device, once closed.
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
