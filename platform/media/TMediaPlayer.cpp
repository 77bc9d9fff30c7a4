#include "TMediaPlayer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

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

  auto pcm = std::make_unique<PcmAudio>();
  auto decoder = std::make_unique<Mp3Decoder>();
  decoder->Begin(file_name_, *pcm);
  pcm_ = std::move(pcm);
  decoder_ = std::move(decoder);
  decoding_ = std::thread([this] { decoding_error_ = decoder_->Finish(*pcm_); });
  cursor_.store(0);
  playing_.store(false);
  ramp_.Reset();
  error_.clear();
  try {
    output_ = CreateAudioOutput(*this);
  } catch (const Exception&) {
    Close();
    throw;
  } catch (const std::exception& e) {
    Close();
    throw EMCIDeviceError(std::string("Cannot open an audio device: ") + e.what());
  }
  output_->Start();
}

void TMediaPlayer::Close() {
  // The output goes first: once it is destroyed no audio thread reads the recording.
  output_.reset();
  playing_.store(false);
  if (decoding_.joinable()) decoding_.join();
  decoder_.reset();
  decoding_error_.clear();
  pcm_.reset();
  frames_data_ = nullptr;
  frame_count_ = 0;
}

int TMediaPlayer::Position() const {
  return static_cast<int>(MsAtFrame(cursor_.load(std::memory_order_relaxed)));
}

void TMediaPlayer::FinishDecoding() const {
  if (!decoding_.joinable()) return;
  decoding_.join();
  decoder_.reset();
  frames_data_ = pcm_->samples.data();
  frame_count_ = pcm_->Frames();
}

int TMediaPlayer::Length() const {
  FinishDecoding();
  return static_cast<int>(MsAtFrame(frame_count_));
}

void TMediaPlayer::SetPosition(int ms) {
  RequireOpen();
  FinishDecoding();
  const int length = Length();
  error_ = ms < 0 || ms > length ? "Position out of range" : "";
  const std::int64_t frame = ms <= 0 ? 0 : ms >= length ? frame_count_ : FrameAtMs(ms);
  output_->Lock();
  if (playing_.load(std::memory_order_relaxed)) {
    ramp_.Stop(Frames(), cursor_.load(std::memory_order_relaxed));
    ramp_.Start(Frames(), frame);
  }
  cursor_.store(frame, std::memory_order_release);
  output_->Unlock();
}

void TMediaPlayer::Play() {
  RequireOpen();
  FinishDecoding();
  // A recording cut short by a damaged frame still plays as far as it goes.
  error_ = decoding_error_;
  output_->Lock();
  if (!playing_.load(std::memory_order_relaxed)) {
    ramp_.Start(Frames(), cursor_.load(std::memory_order_relaxed));
  }
  playing_.store(true, std::memory_order_release);
  output_->Unlock();
}

void TMediaPlayer::Stop() {
  RequireOpen();
  error_.clear();
  output_->Lock();
  if (playing_.load(std::memory_order_relaxed)) {
    ramp_.Stop(Frames(), cursor_.load(std::memory_order_relaxed));
  }
  playing_.store(false, std::memory_order_release);
  output_->Unlock();
}

void TMediaPlayer::RequireOpen() const {
  if (!output_) throw EMCIDeviceError("No MCI device open");
}

void TMediaPlayer::Render(std::int16_t* out, std::size_t frames) noexcept {
  std::size_t played = 0;
  if (playing_.load(std::memory_order_acquire)) {
    const std::int64_t cursor = cursor_.load(std::memory_order_relaxed);
    played = static_cast<std::size_t>(
        std::clamp<std::int64_t>(frame_count_ - cursor, 0, static_cast<std::int64_t>(frames)));
    std::memcpy(out, frames_data_ + cursor * kChannels, played * kChannels * sizeof(std::int16_t));
    cursor_.store(cursor + static_cast<std::int64_t>(played), std::memory_order_release);
    ramp_.FadeIn(out, played);
  }
  std::memset(out + played * kChannels, 0, (frames - played) * kChannels * sizeof(std::int16_t));
  ramp_.MixFadeOut(out, frames, Frames());
}

FadeRamp::Recording TMediaPlayer::Frames() const {
  return {frames_data_, frame_count_};
}
