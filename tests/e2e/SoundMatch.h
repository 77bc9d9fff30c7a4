// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "NoteAnalysis.h"

namespace e2e {

using Samples = std::vector<std::int16_t>;  // 44100 Hz, stereo interleaved

// Where key's note begins in the recording (480 ms lead-in, then one note every 1210 ms).
std::int64_t NoteStartFrame(int key);

// A stretch of captured sound that is, sample for sample, a stretch of the recording; when
// the player was stopped mid-note, followed by the recording fading out for a few ms.
struct Play {
  std::int64_t capturedFrame = 0;  // first frame of the stretch in the capture
  std::int64_t sourceFrame = 0;    // the same frame in the recording
  std::int64_t frames = 0;
  std::int64_t firstSoundSource = 0;  // the first audible frame of the stretch, in the recording
  std::int64_t fadeFrames = 0;        // after the stretch: the recording going on, fading out

  // Where the play's sound ends in the capture, its fade-out included.
  std::int64_t CapturedEnd() const { return capturedFrame + frames + fadeFrames; }
  std::int64_t SourceEnd() const { return sourceFrame + frames; }
  // The key whose span holds the first audible frame: the note that was started. -1 in the
  // lead-in.
  int Key() const;
  // Where in the capture the player stood at key's note start.
  std::int64_t CapturedFrameOfSource(std::int64_t source) const {
    return capturedFrame + (source - sourceFrame);
  }
};

// The decoded recording, indexed to find where captured sound came from.
class RecordingMatcher {
 public:
  explicit RecordingMatcher(Samples recording);

  const Samples& Recording() const { return recording_; }
  std::int64_t Frames() const { return static_cast<std::int64_t>(recording_.size()) / 2; }
  // The recording's first audible frame.
  std::int64_t FirstSoundFrame() const;

  // The stretches of at least minFrames that the capture shares with the recording, in
  // capture order. Silence is never matched on its own.
  std::vector<Play> FindPlays(const Samples& captured, std::int64_t minFrames) const;
  // Audible captured frames that no play covers: sound that is not the recording.
  std::int64_t UnmatchedSoundFrames(const Samples& captured, const std::vector<Play>& plays) const;

 private:
  Samples recording_;
  std::vector<std::pair<std::uint64_t, std::int64_t>> index_;  // key of 4 frames -> frame
};

bool Audible(const Samples& s, std::int64_t frame);
// True when no frame in [from, to) is audible.
bool Silent(const Samples& s, std::int64_t from, std::int64_t to);

// What SDL's disk driver wrote so far (whole frames only).
Samples ReadCapture(const std::filesystem::path& path);

}  // namespace e2e
