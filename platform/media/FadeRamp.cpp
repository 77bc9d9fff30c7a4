// SPDX-License-Identifier: GPL-3.0-or-later
#include "FadeRamp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Gains from rise_ stay below 1 and fade_out_scale_ is at most 1, so the rounded product fits 16
// bits without a clamp.
std::int16_t Scaled(std::int16_t sample, float gain) {
  return static_cast<std::int16_t>(std::lround(static_cast<float>(sample) * gain));
}

// The sum is formed as an int, so 30000 + 10000 gives 32767 instead of wrapping.
std::int16_t Mixed(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767));
}

}  // namespace

FadeRamp::FadeRamp() {
  for (std::size_t i = 0; i < rise_.size(); ++i) {
    // Dividing by kFrames + 1 leaves out both end points: phases run from pi/221 to 220*pi/221, so
    // no gain is exactly 0 or 1.
    const double phase = std::numbers::pi * static_cast<double>(i + 1) / (kFrames + 1);
    rise_[i] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
  }
}

bool FadeRamp::Silent(Recording recording, std::int64_t from, std::int64_t to) {
  // A start at frame 0 asks for [-220, 0), which clamps to an empty range; that counts as silent,
  // so no fade-in runs.
  from = std::clamp<std::int64_t>(from, 0, recording.frames);
  to = std::clamp<std::int64_t>(to, from, recording.frames);
  return std::all_of(recording.samples + from * kChannels, recording.samples + to * kChannels,
                     [](std::int16_t s) { return std::abs(s) <= kQuietLevel; });
}

void FadeRamp::Start(Recording recording, std::int64_t at) {
  fade_in_done_ = Silent(recording, at - kFrames, at) ? kFrames : 0;
}

void FadeRamp::Stop(Recording recording, std::int64_t at) {
  // Read before the fade-in is cleared below: a stop 110 frames into it gives about 0.5, and the
  // fade-out begins from there.
  const float reached =
      fade_in_done_ < kFrames ? rise_[static_cast<std::size_t>(fade_in_done_)] : 1;
  fade_in_done_ = kFrames;
  // Nothing to fade here; a fade-out still running (a seek to silence, then a stop) goes on.
  if (Silent(recording, at, at + kFrames)) return;
  fade_out_scale_ = reached;
  fade_out_from_ = at;
  fade_out_done_ = 0;
}

void FadeRamp::Reset() {
  fade_in_done_ = kFrames;
  fade_out_done_ = kFrames;
}

void FadeRamp::FadeIn(std::int16_t* out, std::size_t frames) noexcept {
  // Progress is kept between calls: with 128-frame buffers, the first call scales 128 frames and
  // the second the remaining 92.
  for (std::size_t i = 0; i < frames && fade_in_done_ < kFrames; ++i, ++fade_in_done_) {
    const float gain = rise_[static_cast<std::size_t>(fade_in_done_)];
    out[i * kChannels] = Scaled(out[i * kChannels], gain);
    out[i * kChannels + 1] = Scaled(out[i * kChannels + 1], gain);
  }
}

void FadeRamp::MixFadeOut(std::int16_t* out, std::size_t frames, Recording recording) noexcept {
  for (std::size_t i = 0; i < frames && fade_out_done_ < kFrames; ++i, ++fade_out_done_) {
    // The recording ends inside the fade, so nothing is left to mix.
    if (fade_out_from_ >= recording.frames) {
      fade_out_done_ = kFrames;
      break;
    }
    // Reads the rise backwards, from rise_[219] down to rise_[0].
    const float gain =
        rise_[static_cast<std::size_t>(kFrames - 1 - fade_out_done_)] * fade_out_scale_;
    const std::int16_t* from = recording.samples + fade_out_from_ * kChannels;
    out[i * kChannels] = Mixed(out[i * kChannels], Scaled(from[0], gain));
    out[i * kChannels + 1] = Mixed(out[i * kChannels + 1], Scaled(from[1], gain));
    ++fade_out_from_;
  }
}
