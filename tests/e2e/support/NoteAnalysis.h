// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace e2e {

// Sound that went through a real server: resampled, mixed, converted. Notes are found by
// their attacks and told apart by pitch, never by matching samples.
struct Pcm {
  std::vector<std::int16_t> samples;  // stereo interleaved
  int rate = 44100;

  std::int64_t Frames() const { return static_cast<std::int64_t>(samples.size()) / 2; }
  double Seconds(std::int64_t frames) const { return static_cast<double>(frames) / rate; }
  std::int64_t FramesIn(double seconds) const {
    return static_cast<std::int64_t>(seconds * rate + 0.5);
  }
};

// The keyboard's white keys, C4 to C6, each a note of the recording.
inline constexpr int kKeys = 15;

// Equal temperament, A4 = 440 Hz: key 0 is C4, key 14 is C6, white keys only.
double KeyFrequency(int key);

// [from, to) in frames.
struct Span {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// The attacks in the sound: where it first rises above the quiet level after at least 2 ms
// below it, on its way to a loud one (a note's start, not a bump in its decay). The frame
// returned is the first one above the quiet level. Sound that falls silent for less than
// 250 ms and comes back no more than twice as loud is a dropout, not an attack; each goes to
// dropouts.
std::vector<std::int64_t> FindAttacks(const Pcm& pcm, std::vector<Span>* dropouts = nullptr,
                                      double quietDbfs = -50.0, double loudDbfs = -30.0);

struct HeardPitch {
  int key = -1;
  double hz = 0;
  double cents = 0;  // off the key's frequency
};

// The key whose fundamental sounds in [from, from + frames), searched within 45 cents of each
// key; the lowest key with a strong fundamental, so that a partial is not taken for the note.
// Nothing when the stretch holds no note.
std::optional<HeardPitch> PitchOf(const Pcm& pcm, std::int64_t from, std::int64_t frames);

// The pitch of the note whose attack is given, from the first 250 ms after the attack's first
// 30 ms that no dropout cuts into (looked for up to 700 ms after the attack; failing that, the
// first 250 ms, holes and all).
std::optional<HeardPitch> PitchOfNote(const Pcm& pcm, std::int64_t attack,
                                      const std::vector<Span>& dropouts);

// How long the sound goes on from a frame: until it last stands above -60 dBFS, in 10 ms
// blocks, looked for within the given seconds. A note cut short ends early; holes inside it do
// not shorten it.
double SoundingSeconds(const Pcm& pcm, std::int64_t from, double within = 1.5);

}  // namespace e2e
