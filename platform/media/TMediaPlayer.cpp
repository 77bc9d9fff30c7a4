// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaPlayer.h"

#include <algorithm>
#include <cctype>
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
    cursor_.store(0);
    playing_.store(false);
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
  // The output goes first: once it is destroyed no audio thread reads the recording.
  output_.reset();
  playing_.store(false);
  if (decoding_.joinable()) decoding_.join();
  decoded_ = {};
  decoder_.reset();
  decoding_error_.clear();
  published_.store(nullptr, std::memory_order_release);
  pcm_.reset();
}

int TMediaPlayer::Position() const {
  return static_cast<int>(MsAtFrame(cursor_.load(std::memory_order_relaxed)));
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
  const PcmAudio* pcm = published_.load(std::memory_order_acquire);
  if (pcm && playing_.load(std::memory_order_acquire)) {
    const std::int64_t cursor = cursor_.load(std::memory_order_relaxed);
    played = static_cast<std::size_t>(
        std::clamp<std::int64_t>(pcm->Frames() - cursor, 0, static_cast<std::int64_t>(frames)));
    std::memcpy(out, pcm->samples.data() + cursor * kChannels,
                played * kChannels * sizeof(std::int16_t));
    cursor_.store(cursor + static_cast<std::int64_t>(played), std::memory_order_release);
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
