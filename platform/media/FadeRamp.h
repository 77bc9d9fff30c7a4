// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "AudioFormat.h"

// The short fades a player puts where it cuts into the recording, so that starting or
// stopping mid-note is not heard as a click.
//
// A cut needs no fade where the side of the recording it drops is silence: a start where
// the recording was silent just before, a stop where it is silent just after. There the
// recording plays as it is, sample for sample. Elsewhere a start fades in over kFrames, and a
// stop lets the recording run on for kFrames, fading out, mixed over whatever plays next.
//
// Thread: the audio thread while it renders, which holds the output's lock (Start and Stop as
// the player's commands take effect), or another thread holding that lock. The lock orders
// every access, so the members need no atomics.
class FadeRamp {
 public:
  // 5 ms.
  static constexpr std::int64_t kFrames = 220;
  // Samples of at most this magnitude count as silence (-60 dBFS).
  static constexpr int kQuietLevel = 32;

  // The frames a fade reads: interleaved stereo, `frames` frames.
  struct Recording {
    const std::int16_t* samples = nullptr;
    std::int64_t frames = 0;
  };

  FadeRamp();

  // True when frames [from, to) of recording, as far as they exist, are all silence.
  static bool Silent(Recording recording, std::int64_t from, std::int64_t to);

  // Playing (re)starts at frame `at`: the next kFrames frames played fade in, unless the
  // recording is silent just before `at`.
  void Start(Recording recording, std::int64_t at);
  // Playing stops (or jumps away) at frame `at`: the recording from `at` fades out over the
  // next kFrames frames rendered, unless it is silent there. A fade-out still running is
  // replaced by a new one, and goes on when there is nothing new to fade.
  void Stop(Recording recording, std::int64_t at);
  // Forgets any fade (the recording was replaced or closed).
  void Reset();

  // Scales the first of `frames` frames just copied from the recording by a running
  // fade-in. Audio thread; no locks, no allocation.
  void FadeIn(std::int16_t* out, std::size_t frames) noexcept;
  // Adds a running fade-out into out, `frames` frames. Audio thread; no locks, no allocation.
  void MixFadeOut(std::int16_t* out, std::size_t frames, Recording recording) noexcept;

 private:
  // Gain after i frames of a fade-in: a raised cosine from just above 0 to just below 1.
  std::array<float, kFrames> rise_{};

  std::int64_t fade_in_done_ = kFrames;   // kFrames: no fade-in running
  std::int64_t fade_out_from_ = 0;        // the recording's frame the fade-out reads next
  std::int64_t fade_out_done_ = kFrames;  // kFrames: no fade-out running
  float fade_out_scale_ = 1;  // a stop during a fade-in fades out from where that had got
};
