// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "AudioSource.h"
#include "FadeRamp.h"
#include "PcmAudio.h"
#include "SpscQueue.h"

// Plays the recording into an output's stream as the player's commands say, each at the output
// frame it was placed at: the cursor, the seeks, the starts and stops, and their fades.
//
// Thread: Render on the output's audio thread; Push on the GUI thread, at any time: commands
// reach the audio thread through a lock-free queue, so neither thread ever waits for the other.
// Restart on the GUI thread while no output pulls. Publish from any thread. No member locks or
// allocates.
class PlaybackEngine final : public AudioSource {
 public:
  enum class CommandKind { kSeek, kPlay, kStop };
  struct Command {
    std::int64_t frame = 0;  // the output frame it takes effect at
    CommandKind kind = CommandKind::kStop;
    std::int64_t target = 0;  // kSeek: the recording's frame
  };
  // More commands than any use issues within one buffer; beyond it the oldest takes effect at
  // once.
  static constexpr std::size_t kMaxCommands = 64;
  // Commands issued while the audio thread does not run (a server held up, a stream not yet
  // started): far more than a user can click meanwhile.
  static constexpr std::size_t kQueuedCommands = 1024;

  // The recording to play (null: silence until published). The rule for the audio thread: it
  // reads the recording only through this pointer, loaded with acquire, so everything written to
  // it before Publish is visible; the recording must not change or go while an output may pull.
  void Publish(const PcmAudio* pcm) noexcept { pcm_.store(pcm, std::memory_order_release); }
  // A new output starts from its frame 0: stopped at `cursor`, nothing queued, no fade.
  void Restart(std::int64_t cursor) noexcept;
  // Queues a command; commands come in the order of their frames. False when the queue is full
  // (the audio thread has not run for kQueuedCommands commands): the command is not taken.
  [[nodiscard]] bool Push(const Command& command) noexcept;

  bool Render(std::int64_t firstFrame, std::int16_t* out, std::size_t frames) noexcept override;

 private:
  // Renders frames with the state in force (no command falls inside them).
  void RenderSpan(std::int16_t* out, std::size_t frames, const PcmAudio* pcm) noexcept;
  void Apply(const Command& command, FadeRamp::Recording recording) noexcept;
  // Moves the commands the GUI thread queued to the audio thread's own list.
  void TakeQueued(FadeRamp::Recording recording) noexcept;
  static FadeRamp::Recording RecordingOf(const PcmAudio* pcm);

  std::atomic<const PcmAudio*> pcm_{nullptr};
  SpscQueue<Command, kQueuedCommands> queue_;
  // Audio thread only: the commands not yet reached, oldest first, and the state of the sound as
  // rendered so far.
  std::array<Command, kMaxCommands> commands_{};
  std::size_t first_command_ = 0;
  std::size_t command_count_ = 0;
  std::int64_t cursor_ = 0;
  bool sounding_ = false;
  FadeRamp ramp_;
};
