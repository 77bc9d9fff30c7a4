// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaPlayer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>

#include "Exception.h"
#include "Mp3Decoder.h"

namespace {

std::string LowerExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
  Close();
}

void TMediaPlayer::Open() {
  Close();
  if (device_type_ != dtAutoSelect) {
    throw EMCIDeviceError("Cannot open '" + file_name_ +
                          "': only automatic device selection is supported");
  }
  const std::string ext = LowerExtension(file_name_);
  if (ext != ".mp3") {
    throw EMCIDeviceError(
        "Cannot open '" + file_name_ + "': no sound decoder for " +
        (ext.empty() ? std::string("files without an extension") : "files of type '" + ext + "'"));
  }

  try {
    auto pcm = std::make_unique<PcmAudio>();
    auto decoder = std::make_unique<Mp3Decoder>();
    decoder->Begin(file_name_, *pcm);
    pcm_ = std::move(pcm);
    decoder_ = std::move(decoder);
    std::packaged_task<std::string()> rest(
        [decoder = decoder_.get(), pcm = pcm_.get()] { return decoder->Finish(*pcm); });
    decoded_ = rest.get_future();
    try {
      decoding_ = std::thread(std::move(rest));
    } catch (const std::system_error& e) {
      throw EMCIDeviceError("Cannot open '" + file_name_ + "': no thread to decode it on (" +
                            e.what() + ")");
    }
    playing_ = false;
    last_command_frame_ = 0;
    last_command_cursor_ = 0;
    first_command_ = 0;
    command_count_ = 0;
    rendered_ = 0;
    cursor_ = 0;
    sounding_ = false;
    ramp_.Reset();
    error_.clear();
    try {
      output_ = CreateAudioOutput(*this);
    } catch (const Exception&) {
      throw;
    } catch (const std::exception& e) {
      throw EMCIDeviceError(std::string("Cannot open an audio device: ") + e.what());
    }
    output_->Start();
  } catch (const Exception&) {
    Close();
    throw;
  } catch (const std::exception& e) {
    Close();
    throw EMCIDeviceError("Cannot open '" + file_name_ + "': " + e.what());
  }
}

void TMediaPlayer::Close() {
  if (output_) last_command_cursor_ = CursorAt(NextCommandFrame());
  // The output goes first: once it is destroyed no audio thread reads the recording.
  output_.reset();
  playing_ = false;
  if (decoding_.joinable()) decoding_.join();
  decoded_ = {};
  decoder_.reset();
  decoding_error_.clear();
  published_.store(nullptr, std::memory_order_release);
  pcm_.reset();
}

int TMediaPlayer::Position() const {
  const std::int64_t cursor = output_ ? CursorAt(NextCommandFrame()) : last_command_cursor_;
  return static_cast<int>(MsAtFrame(cursor));
}

std::int64_t TMediaPlayer::NextCommandFrame() const {
  // Commands take effect in the order issued, the same frame at the earliest.
  return std::max(output_->CommandFrame(), last_command_frame_);
}

std::int64_t TMediaPlayer::CursorAt(std::int64_t frame) const {
  if (!playing_) return last_command_cursor_;
  const PcmAudio* pcm = published_.load(std::memory_order_acquire);
  const std::int64_t end = pcm ? pcm->Frames() : last_command_cursor_;
  return std::min(last_command_cursor_ + (frame - last_command_frame_),
                  std::max(end, last_command_cursor_));
}

void TMediaPlayer::Issue(CommandKind kind, std::int64_t target) {
  if (!output_) {
    // No device since a reopen failed: nothing renders, so the state is simply set.
    if (kind == CommandKind::kSeek) last_command_cursor_ = cursor_ = target;
    if (kind == CommandKind::kStop) playing_ = false;
    return;
  }
  output_->Lock();
  const std::int64_t frame = NextCommandFrame();
  const std::int64_t cursor = CursorAt(frame);
  if (command_count_ == kMaxCommands) {
    // More commands than any use makes within one buffer: the oldest takes effect now.
    Apply(commands_[first_command_], Frames());
    first_command_ = (first_command_ + 1) % kMaxCommands;
    --command_count_;
  }
  commands_[(first_command_ + command_count_) % kMaxCommands] = Command{frame, kind, target};
  ++command_count_;
  output_->Unlock();
  last_command_frame_ = frame;
  switch (kind) {
    case CommandKind::kSeek:
      last_command_cursor_ = target;
      break;
    case CommandKind::kPlay:
      last_command_cursor_ = cursor;
      playing_ = true;
      break;
    case CommandKind::kStop:
      last_command_cursor_ = cursor;
      playing_ = false;
      break;
  }
}

void TMediaPlayer::FinishDecoding() const {
  if (!decoding_.joinable()) return;
  decoding_.join();
  decoder_.reset();
  try {
    decoding_error_ = decoded_.get();
  } catch (const std::exception& e) {
    // The decoder leaves what it decoded before the failure; that much still plays.
    decoding_error_ = std::string("Decoding stopped early: ") + e.what();
  }
  published_.store(pcm_.get(), std::memory_order_release);
}

int TMediaPlayer::Length() const {
  FinishDecoding();
  const PcmAudio* pcm = published_.load(std::memory_order_acquire);
  return pcm ? static_cast<int>(MsAtFrame(pcm->Frames())) : 0;
}

void TMediaPlayer::SetPosition(int ms) {
  RequireOpen();
  FinishDecoding();
  const int length = Length();
  error_ = ms < 0 || ms > length ? "Position out of range" : "";
  const std::int64_t frames = published_.load(std::memory_order_acquire)->Frames();
  const std::int64_t frame = ms <= 0 ? 0 : ms >= length ? frames : FrameAtMs(ms);
  Issue(CommandKind::kSeek, frame);
}

void TMediaPlayer::Play() {
  RequireOpen();
  FinishDecoding();
  // A recording cut short by a damaged frame still plays as far as it goes.
  error_ = decoding_error_;
  // A failed reopen leaves no device: the user is told, as a silent note or a pointer that never
  // moves would not say why.
  if ((!output_ || output_->Lost()) && !Reopen()) throw EMCIDeviceError(error_);
  // A device that keeps up poorly is replaced while nothing sounds: what it still holds of the
  // last note is its faded tail, which a new device's larger buffer is worth.
  if (!playing_ && output_->FellBehind()) {
    std::fprintf(stderr, "eumgam: the sound device fell behind; opening it with a larger buffer\n");
    if (!Reopen()) throw EMCIDeviceError(error_);
  }
  Issue(CommandKind::kPlay);
}

bool TMediaPlayer::Reopen() {
  // A lost device does not come back, and SDL only reconnects to a restarted sound server
  // once every device of its driver is closed: the old output goes first.
  if (output_) last_command_cursor_ = CursorAt(NextCommandFrame());
  output_.reset();
  // The new device starts stopped, at its frame 0, where the old one left the cursor.
  playing_ = false;
  last_command_frame_ = 0;
  first_command_ = 0;
  command_count_ = 0;
  rendered_ = 0;
  cursor_ = last_command_cursor_;
  sounding_ = false;
  ramp_.Reset();
  try {
    output_ = CreateAudioOutput(*this);
    output_->Start();
    return true;
  } catch (const std::exception& e) {
    output_.reset();
    error_ = e.what();
    return false;
  }
}

void TMediaPlayer::Stop() {
  RequireOpen();
  error_.clear();
  Issue(CommandKind::kStop);
}

void TMediaPlayer::RequireOpen() const {
  if (!IsOpen()) throw EMCIDeviceError("No MCI device open");
}

void TMediaPlayer::Render(std::int16_t* out, std::size_t frames) noexcept {
  const PcmAudio* pcm = published_.load(std::memory_order_acquire);
  const auto total = static_cast<std::int64_t>(frames);
  std::int64_t done = 0;
  while (done < total) {
    while (command_count_ > 0 && commands_[first_command_].frame <= rendered_ + done) {
      Apply(commands_[first_command_], RecordingOf(pcm));
      first_command_ = (first_command_ + 1) % kMaxCommands;
      --command_count_;
    }
    const std::int64_t end =
        command_count_ > 0 ? std::min(total, commands_[first_command_].frame - rendered_) : total;
    RenderSpan(out + done * kChannels, static_cast<std::size_t>(end - done), pcm);
    done = end;
  }
  rendered_ += total;
}

void TMediaPlayer::Apply(const Command& command, FadeRamp::Recording recording) noexcept {
  switch (command.kind) {
    case CommandKind::kSeek:
      if (sounding_) {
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

void TMediaPlayer::RenderSpan(std::int16_t* out, std::size_t frames, const PcmAudio* pcm) noexcept {
  std::size_t played = 0;
  if (pcm && sounding_) {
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

FadeRamp::Recording TMediaPlayer::Frames() const {
  return RecordingOf(published_.load(std::memory_order_acquire));
}

FadeRamp::Recording TMediaPlayer::RecordingOf(const PcmAudio* pcm) {
  if (!pcm) return {};
  return {pcm->samples.data(), pcm->Frames()};
}
