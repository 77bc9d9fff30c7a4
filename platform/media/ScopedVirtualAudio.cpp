// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScopedVirtualAudio.h"

#include <algorithm>
#include <memory>

#include "AudioFormat.h"
#include "Exception.h"

// Replaces the current clock and the audio output factory with virtual ones for as long as the
// object lives, and puts both back at its end. Each output opened meanwhile gets a new capture,
// and the reading methods turn clock times into positions in the latest one. A non-empty failure_
// makes opening throw instead.
ScopedVirtualAudio::ScopedVirtualAudio() : previous_clock_(&CurrentClock()) {
  InstallClock(&clock_);
  previous_factory_ = SetAudioOutputFactory([this](AudioSource& source) {
    if (!failure_.empty()) throw EMCIDeviceError(failure_);
    VirtualAudioCapture& capture = captures_.emplace_back();
    return std::unique_ptr<AudioOutput>(
        std::make_unique<VirtualAudioOutput>(source, clock_, capture, script_));
  });
}

ScopedVirtualAudio::~ScopedVirtualAudio() {
  SetAudioOutputFactory(std::move(previous_factory_));
  InstallClock(previous_clock_);
}

const std::vector<std::int16_t>& ScopedVirtualAudio::Captured() const {
  // Static, so that the reference returned stays valid when nothing was captured.
  static const std::vector<std::int16_t> none;
  return captures_.empty() ? none : captures_.back().samples;
}

const std::vector<std::int16_t>& ScopedVirtualAudio::Captured(int index) const {
  return captures_.at(static_cast<std::size_t>(index)).samples;
}

void ScopedVirtualAudio::LoseDevice() {
  if (!captures_.empty()) captures_.back().lost = true;
}

std::int64_t ScopedVirtualAudio::CaptureStartMs() const {
  return captures_.empty() ? -1 : captures_.back().startMs;
}

std::int64_t ScopedVirtualAudio::CommandFrameAt(std::int64_t ms) const {
  const std::int64_t startMs = CaptureStartMs();
  // With a start at 1000 ms, ms 1500, aheadBuffers 2 and bufferFrames 480, this is the frames of
  // 500 ms plus 3 * 480 = 1440.
  return FramesInMs(ms) - FramesInMs(startMs) + (script_.aheadBuffers + 1) * script_.bufferFrames;
}

std::vector<std::int16_t> ScopedVirtualAudio::CapturedBetween(std::int64_t fromMs,
                                                              std::int64_t toMs) const {
  if (captures_.empty() || captures_.back().startMs < 0) return {};
  const VirtualAudioCapture& capture = captures_.back();
  const auto frames = static_cast<std::int64_t>(capture.samples.size()) / kChannels;
  // Times before the start count as the start, and the end is clamped to no less than from, so a
  // reversed range gives an empty result.
  const std::int64_t from =
      std::clamp<std::int64_t>(CommandFrameAt(std::max(fromMs, capture.startMs)), 0, frames);
  const std::int64_t to =
      std::clamp<std::int64_t>(CommandFrameAt(std::max(toMs, capture.startMs)), from, frames);
  return {capture.samples.begin() + from * kChannels, capture.samples.begin() + to * kChannels};
}
