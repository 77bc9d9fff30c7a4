// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// What an audio output pulls its frames from.
class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Fills out with exactly `frames` frames in the format of AudioFormat.h, the output's frames
  // firstFrame onwards (counted from the first the output took), silence where there is nothing
  // to play. Returns whether anything but silence was rendered.
  // Thread: the output's audio thread (one at a time); must not lock, allocate, log
  // or throw.
  virtual bool Render(std::int64_t firstFrame, std::int16_t* out, std::size_t frames) noexcept = 0;
};
