// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualAudioOutput.h"

#include "AudioFormat.h"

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
}

void VirtualAudioOutput::CatchUp(std::int64_t nowMs) {
  const std::int64_t due = FramesInMs(nowMs - capture_.startMs);
  if (due <= pulled_frames_) return;
  const auto frames = static_cast<std::size_t>(due - pulled_frames_);
  const std::size_t offset = capture_.samples.size();
  capture_.samples.resize(offset + frames * kChannels);
  source_.Render(capture_.samples.data() + offset, frames);
  pulled_frames_ = due;
}
