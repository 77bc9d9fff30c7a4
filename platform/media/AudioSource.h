// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// What an audio output pulls its frames from.
class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Fills out with exactly `frames` frames in the format of AudioFormat.h, silence where
  // there is nothing to play. Thread: the output's audio thread, with the output's lock held;
  // must not lock, allocate, log or throw.
  virtual void Render(std::int16_t* out, std::size_t frames) noexcept = 0;
};
