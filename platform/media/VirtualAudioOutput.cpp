// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualAudioOutput.h"

#include "AudioFormat.h"

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
}  // namespace

VirtualAudioOutput::VirtualAudioOutput(AudioSource& source, VirtualClock& clock,
                                       VirtualAudioCapture& capture)
    : source_(source), clock_(clock), capture_(capture) {}

VirtualAudioOutput::~VirtualAudioOutput() {
  if (listener_ != 0) clock_.RemoveListener(listener_);
}

void VirtualAudioOutput::Start() {
  if (listener_ != 0) return;
  capture_.startMs = clock_.NowMs();
  capture_.samples.clear();
  listener_ = clock_.AddListener([this](std::int64_t nowMs) { CatchUp(nowMs); });
  CatchUp(capture_.startMs);
}

std::int64_t VirtualAudioOutput::CommandFrame() const {
  return frame_clock_.CommandFrame(clock_.NowMs() * kNsPerMs);
}

void VirtualAudioOutput::CatchUp(std::int64_t nowMs) {
  // Frame n of this output is frame FramesInMs(startMs) + n of the sample clock.
  const std::int64_t origin = FramesInMs(capture_.startMs);
  while (origin + callbacks_ * kBufferFrames <= FramesInMs(nowMs)) {
    frame_clock_.Callback(FrameClock::TimeOfFrame(origin + callbacks_ * kBufferFrames),
                          callbacks_ * kBufferFrames, kBufferFrames);
    ++callbacks_;
  }
  const std::int64_t due = frame_clock_.CommandFrame(nowMs * kNsPerMs);
  if (due <= pulled_frames_) return;
  const auto frames = static_cast<std::size_t>(due - pulled_frames_);
  pulled_frames_ = due;
  if (capture_.lost) {
    nowhere_.resize(frames * kChannels);
    source_.Render(nowhere_.data(), frames);
    return;
  }
  const std::size_t offset = capture_.samples.size();
  capture_.samples.resize(offset + frames * kChannels);
  source_.Render(capture_.samples.data() + offset, frames);
}
