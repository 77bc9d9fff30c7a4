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
  care_.reset();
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
  const std::int64_t reached = std::min(AnchoredFrame(now), output_->Clock().ReachedFrame(now));
  return CursorAt(std::max(reached, last_command_frame_));
}

std::int64_t TMediaPlayer::AnchoredFrame(std::int64_t nowNs) const {
  return anchor_frame_ + FrameClock::FrameOfTime(nowNs) - FrameClock::FrameOfTime(anchor_ns_);
}

std::int64_t TMediaPlayer::PlacedFrame(std::int64_t nowNs) const {
  const FrameClock& clock = output_->Clock();
  const std::int64_t frame = playing_ ? AnchoredFrame(nowNs) : clock.CommandFrame(nowNs);
  // Commands take effect in the order issued, and never in frames already rendered.
  return std::max({frame, last_command_frame_, clock.Rendered()});
}

std::int64_t TMediaPlayer::CursorAt(std::int64_t frame) const {
  if (!playing_) return last_command_cursor_;
  const std::int64_t end = recording_ ? recording_->Frames() : last_command_cursor_;
  return std::min(last_command_cursor_ + (frame - last_command_frame_),
                  std::max(end, last_command_cursor_));
}

void TMediaPlayer::Issue(CommandKind kind, std::int64_t target) {
  last_activity_ms_ = NowMs();
  if (!output_) {
    // No device: nothing renders, so the state is simply set.
    if (kind == CommandKind::kSeek) last_command_cursor_ = target;
    if (kind == CommandKind::kStop) playing_ = false;
    return;
  }
  const std::int64_t now = output_->NowNs();
  output_->Lock();
  const std::int64_t frame = PlacedFrame(now);
  engine_.Push({frame, kind, target});
  output_->Unlock();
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
  idle_ = false;
  if (output_ && output_->Lost()) DropOutput();
  // No device could be had: the user is told, as a silent note or a pointer that never moves
  // would not say why.
  if (!output_ && !OpenOutput()) throw EMCIDeviceError(error_);
  if (!playing_ && output_->FellBehind()) {
    ReplaceFallenBehind();
    if (!output_) throw EMCIDeviceError(error_);
  }
  Issue(CommandKind::kPlay);
}

void TMediaPlayer::ReplaceFallenBehind() {
  std::fprintf(stderr, "eumgam: the sound device fell behind; opening it with a larger buffer\n");
  DropOutput();
  OpenOutput();
}

bool TMediaPlayer::OpenOutput() {
  LookAfterDevice();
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
    last_activity_ms_ = NowMs();
    retry_delay_ms_ = kCarePeriodMs;
    return true;
  } catch (const Exception& e) {
    error_ = e.what();
  } catch (const std::exception& e) {
    error_ = std::string("Cannot open an audio device: ") + e.what();
  }
  return false;
}

void TMediaPlayer::LookAfterDevice() {
  if (care_) return;
  try {
    care_ = CurrentClock().StartTimer(kCarePeriodMs, [this] { Care(); });
  } catch (const Exception&) {
    // A clock without timers (no event loop): Play looks after the device instead.
  }
}

void TMediaPlayer::Stop() {
  RequireOpen();
  error_.clear();
  Issue(CommandKind::kStop);
}

void TMediaPlayer::Wake() noexcept {
  if (!IsOpen()) return;
  last_activity_ms_ = NowMs();
  if (idle_) OpenOutput();
}

bool TMediaPlayer::MaySound() const {
  if (playing_) return true;
  if (!output_ || output_->Lost()) return false;
  // The last Stop's fade must have been taken, and what the device holds after it played.
  return output_->Clock().Rendered() <
         last_command_frame_ + FadeRamp::kFrames + FramesInMs(kHeldByDeviceMs);
}

void TMediaPlayer::Care() noexcept {
  if (!IsOpen() || MaySound()) return;
  const std::int64_t now = NowMs();
  if (output_ && output_->Lost()) {
    // What it held is gone already; a new device is tried at once.
    DropOutput();
    retry_at_ms_ = now;
  }
  if (output_) {
    if (output_->FellBehind()) {
      ReplaceFallenBehind();
    } else if (now - last_activity_ms_ >= kIdleCloseMs) {
      // Nothing ticks while idle: Wake or Play opens the device and starts looking after it.
      DropOutput();
      idle_ = true;
      care_.reset();
    }
    return;
  }
  if (idle_ || now < retry_at_ms_) return;
  if (!OpenOutput()) {
    retry_delay_ms_ = std::min(2 * retry_delay_ms_, kLongestRetryMs);
    retry_at_ms_ = now + retry_delay_ms_;
  }
}

void TMediaPlayer::RequireOpen() const {
  if (!IsOpen()) throw EMCIDeviceError("No MCI device open");
}
