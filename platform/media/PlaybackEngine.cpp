// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackEngine.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "AudioFormat.h"

// Commands pass from Push through the queue into a ring of pending ones, and Render cuts each
// buffer at their frames so that each span is rendered with one fixed state. A span copies the
// recording from the cursor, pads with silence, then lets the ramp fade it in and mix a stopped
// sound's tail over it. Restart resets the state that Render works on, so no output may be pulling
// meanwhile.
void PlaybackEngine::Restart(std::int64_t cursor) noexcept {
  queue_.Clear();
  first_command_ = 0;
  command_count_ = 0;
  cursor_ = cursor;
  sounding_ = false;
  ramp_.Reset();
}

bool PlaybackEngine::Push(const Command& command) noexcept {
  return queue_.Push(command);
}

void PlaybackEngine::TakeQueued(FadeRamp::Recording recording) noexcept {
  while (const std::optional<Command> command = queue_.Pop()) {
    // A full ring applies its oldest command early to free a slot: with first_command_ 3 and 64
    // held, slot 3 is applied and the new command lands at (4 + 63) % 64 = 3.
    if (command_count_ == kMaxCommands) {
      Apply(commands_[first_command_], recording);
      first_command_ = (first_command_ + 1) % kMaxCommands;
      --command_count_;
    }
    commands_[(first_command_ + command_count_) % kMaxCommands] = *command;
    ++command_count_;
  }
}

bool PlaybackEngine::Render(std::int64_t firstFrame, std::int16_t* out,
                            std::size_t frames) noexcept {
  const PcmAudio* pcm = pcm_.load(std::memory_order_acquire);
  TakeQueued(RecordingOf(pcm));
  const auto total = static_cast<std::int64_t>(frames);
  std::int64_t done = 0;
  while (done < total) {
    // Overdue commands take effect here too. What remains lies ahead, so the span below is never
    // empty: with firstFrame 1000, 480 frames and a command at 1200, the spans are 0 to 200 and
    // 200 to 480.
    while (command_count_ > 0 && commands_[first_command_].frame <= firstFrame + done) {
      Apply(commands_[first_command_], RecordingOf(pcm));
      first_command_ = (first_command_ + 1) % kMaxCommands;
      --command_count_;
    }
    const std::int64_t end =
        command_count_ > 0 ? std::min(total, commands_[first_command_].frame - firstFrame) : total;
    RenderSpan(out + done * kChannels, static_cast<std::size_t>(end - done), pcm);
    done = end;
  }
  return std::any_of(out, out + frames * kChannels, [](std::int16_t s) { return s != 0; });
}

void PlaybackEngine::Apply(const Command& command, FadeRamp::Recording recording) noexcept {
  switch (command.kind) {
    case CommandKind::kSeek:
      if (sounding_) {
        // The fade-out needs the old cursor, so the cursor moves only afterwards.
        ramp_.Stop(recording, cursor_);
        ramp_.Start(recording, command.target);
      }
      cursor_ = command.target;
      break;
    case CommandKind::kPlay:
      if (!sounding_) ramp_.Start(recording, cursor_);
      sounding_ = true;
      break;
    case CommandKind::kStop:
      if (sounding_) ramp_.Stop(recording, cursor_);
      sounding_ = false;
      break;
  }
}

void PlaybackEngine::RenderSpan(std::int16_t* out, std::size_t frames,
                                const PcmAudio* pcm) noexcept {
  std::size_t played = 0;
  if (pcm && sounding_) {
    // Past the recording's end the clamp gives 0 frames, and silence follows with sounding_ still
    // set.
    played = static_cast<std::size_t>(
        std::clamp<std::int64_t>(pcm->Frames() - cursor_, 0, static_cast<std::int64_t>(frames)));
    std::memcpy(out, pcm->samples.data() + cursor_ * kChannels,
                played * kChannels * sizeof(std::int16_t));
    cursor_ += static_cast<std::int64_t>(played);
    ramp_.FadeIn(out, played);
  }
  std::memset(out + played * kChannels, 0, (frames - played) * kChannels * sizeof(std::int16_t));
  ramp_.MixFadeOut(out, frames, RecordingOf(pcm));
}

FadeRamp::Recording PlaybackEngine::RecordingOf(const PcmAudio* pcm) {
  if (!pcm) return {};
  return {pcm->samples.data(), pcm->Frames()};
}
