// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The one PCM format that flows from the decoder through the player to an audio output:
// 44100 Hz, two channels interleaved (left, right), signed 16-bit native-endian samples.
inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;

// Frames that fall due in ms milliseconds of playing (rounded down; ms >= 0). Integer maths
// from a fixed origin, so stepping in any pieces never drifts.
constexpr std::int64_t FramesInMs(std::int64_t ms) {
  return ms * kSampleRate / 1000;
}

// The first frame at or after ms (ms >= 0). Rounding up makes MsAtFrame(FrameAtMs(ms)) == ms.
constexpr std::int64_t FrameAtMs(std::int64_t ms) {
  return (ms * kSampleRate + 999) / 1000;
}

// The millisecond in which frame lies (rounded down).
constexpr std::int64_t MsAtFrame(std::int64_t frame) {
  return frame * 1000 / kSampleRate;
}
