// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaPlayer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "AudioFormat.h"
#include "Exception.h"
#include "FadeRamp.h"
#include "FrameClock.h"

namespace {

std::string LowerExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Sound handed to a device is heard within this long after the device took it: what the device
// and its server hold ahead.
constexpr std::int64_t kHeldByDeviceMs = 250;

}  // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
  Close();
}

std::int64_t TMediaPlayer::NowMs() {
  return CurrentClock().NowMs();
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
    decode_ = std::make_unique<BackgroundDecode>(file_name_);
    last_command_cursor_ = 0;
    error_.clear();
    if (!OpenOutput()) throw EMCIDeviceError(error_);
  } catch (const Exception&) {
    Close();
    throw;
  } catch (const std::exception& e) {
    Close();
    throw EMCIDeviceError("Cannot open '" + file_name_ + "': " + e.what());
  }
}

void TMediaPlayer::Close() {
  idle_countdown_.reset();
  DropOutput();
  // No output pulls the engine now: the recording can go.
  engine_.Publish(nullptr);
  recording_ = nullptr;
  decode_.reset();
}

void TMediaPlayer::DropOutput() {
  if (!output_) return;
  last_command_cursor_ = CursorNow();
  playing_ = false;
  output_.reset();
}

const PcmAudio& TMediaPlayer::Recording() {
  if (!recording_) {
    recording_ = &decode_->Wait();
    engine_.Publish(recording_);
  }
  return *recording_;
}

int TMediaPlayer::Position() const {
  return static_cast<int>(MsAtFrame(CursorNow()));
}

std::int64_t TMediaPlayer::CursorNow() const {
  if (!output_ || !playing_) return last_command_cursor_;
  const std::int64_t now = output_->NowNs();
  const std::int64_t reached = std::min(AnchoredFrame(now), output_->ReachedFrame(now));
  return CursorAt(std::max(reached, last_command_frame_));
}

std::int64_t TMediaPlayer::AnchoredFrame(std::int64_t nowNs) const {
  return anchor_frame_ + FrameClock::FrameOfTime(nowNs) - FrameClock::FrameOfTime(anchor_ns_);
}

std::int64_t TMediaPlayer::PlacedFrame(std::int64_t nowNs) const {
  const std::int64_t frame = playing_ ? AnchoredFrame(nowNs) : output_->CommandFrame(nowNs);
  // Commands take effect in the order issued, and never in frames already rendered.
  return std::max({frame, last_command_frame_, output_->Rendered()});
}

std::int64_t TMediaPlayer::CursorAt(std::int64_t frame) const {
  if (!playing_) return last_command_cursor_;
  const std::int64_t end = recording_ ? recording_->Frames() : last_command_cursor_;
  return std::min(last_command_cursor_ + (frame - last_command_frame_),
                  std::max(end, last_command_cursor_));
}

void TMediaPlayer::Issue(CommandKind kind, std::int64_t target) {
  NoteActivity();
  if (!output_) {
    // No device: nothing renders, so the state is simply set.
    if (kind == CommandKind::kSeek) last_command_cursor_ = target;
    if (kind == CommandKind::kStop) playing_ = false;
    return;
  }
  const std::int64_t now = output_->NowNs();
  last_command_ms_ = NowMs();
  const std::int64_t frame = PlacedFrame(now);
  if (!engine_.Push({frame, kind, target})) {
    // The output has not taken a command for a thousand: it is stuck, and its state stays.
    error_ = "The sound device does not take commands";
    return;
  }
  const std::int64_t cursor = CursorAt(frame);
  if (kind == CommandKind::kPlay && !playing_) {
    anchor_frame_ = frame;
    anchor_ns_ = now;
  }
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

int TMediaPlayer::Length() {
  if (!IsOpen()) return 0;
  return static_cast<int>(MsAtFrame(Recording().Frames()));
}

void TMediaPlayer::SetPosition(int ms) {
  RequireOpen();
  const std::int64_t frames = Recording().Frames();
  const int length = static_cast<int>(MsAtFrame(frames));
  error_ = ms < 0 || ms > length ? "Position out of range" : "";
  const std::int64_t frame = ms <= 0 ? 0 : ms >= length ? frames : FrameAtMs(ms);
  Issue(CommandKind::kSeek, frame);
}

void TMediaPlayer::Play() {
  RequireOpen();
  Recording();
  // A recording cut short by a damaged frame still plays as far as it goes.
  error_ = decode_->Error();
  if (output_ && output_->Lost()) DropOutput();
  // No device could be had: the user is told, as a silent note or a pointer that never moves
  // would not say why.
  if (!WakeOutput()) throw EMCIDeviceError(error_);
  Issue(CommandKind::kPlay);
}

bool TMediaPlayer::WakeOutput() {
  if (!output_) return OpenOutput();
  if (idle_) {
    output_->SetCorked(false);
    idle_ = false;
  }
  return true;
}

bool TMediaPlayer::OpenOutput() {
  try {
    std::unique_ptr<AudioOutput> output = CreateAudioOutput(engine_);
    // Not pulled before Start: the new stream begins at its frame 0, where the last one left
    // the cursor.
    engine_.Restart(last_command_cursor_);
    playing_ = false;
    last_command_frame_ = 0;
    output->Start();
    output_ = std::move(output);
    idle_ = false;
    NoteActivity();
    return true;
  } catch (const Exception& e) {
    error_ = e.what();
  } catch (const std::exception& e) {
    error_ = std::string("Cannot open an audio device: ") + e.what();
  }
  return false;
}

void TMediaPlayer::NoteActivity() {
  last_activity_ms_ = NowMs();
  if (!idle_countdown_ && output_) StartIdleCountdown(kIdleCloseMs);
}

void TMediaPlayer::StartIdleCountdown(std::int64_t ms) {
  try {
    idle_countdown_ = CurrentClock().StartTimer(
        static_cast<int>(std::clamp<std::int64_t>(ms, 1, std::int64_t{kIdleCloseMs} * 10)),
        [this] { OnIdleCountdown(); });
  } catch (const Exception&) {
    // A clock without timers (no event loop): the output stays awake.
  }
}

void TMediaPlayer::Stop() {
  RequireOpen();
  error_.clear();
  Issue(CommandKind::kStop);
}

void TMediaPlayer::Wake() noexcept {
  if (!IsOpen() || (idle_ && !WakeOutput())) return;
  NoteActivity();
}

std::int64_t TMediaPlayer::SoundEndFrame() const {
  std::int64_t end = last_command_frame_;
  if (playing_) {
    const std::int64_t frames = recording_ ? recording_->Frames() : last_command_cursor_;
    end += std::max<std::int64_t>(frames - last_command_cursor_, 0);
  }
  return end + FadeRamp::kFrames + FramesInMs(kHeldByDeviceMs);
}

bool TMediaPlayer::MaySound() const {
  if (!output_ || output_->Lost()) return false;
  return output_->Rendered() < SoundEndFrame();
}

void TMediaPlayer::OnIdleCountdown() noexcept {
  if (!output_ || idle_) {
    idle_countdown_.reset();
    return;
  }
  const std::int64_t now = NowMs();
  // The quiet starts where the sound given so far ends, as far as its frames reach past the
  // last command, even when that ended before this tick.
  last_activity_ms_ = std::max(last_activity_ms_,
                               last_command_ms_ + MsAtFrame(SoundEndFrame() - last_command_frame_));
  if (MaySound()) {
    // Counted from when the sound will have ended, as far as the device has taken it.
    const std::int64_t left = MsAtFrame(SoundEndFrame() - output_->Rendered());
    last_activity_ms_ = std::max(last_activity_ms_, now + left);
  }
  const std::int64_t quiet = now - last_activity_ms_;
  if (quiet < kIdleCloseMs) {
    // Replaces the timer that runs this: the clocks allow it.
    StartIdleCountdown(kIdleCloseMs - quiet);
    return;
  }
  idle_countdown_.reset();
  idle_ = true;
  if (output_->CanCork()) {
    output_->SetCorked(true);
  } else {
    DropOutput();
  }
}

void TMediaPlayer::RequireOpen() const {
  if (!IsOpen()) throw EMCIDeviceError("No MCI device open");
}
