// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundMatch.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "AudioFormat.h"
#include "FadeRamp.h"

namespace e2e {
namespace {

// Traces captured sound back to the recording it was played from, sample for sample. The matcher
// hashes a few frames at each audible position of the recording into a sorted index; FindPlays
// looks up captured frames there, grows each hit in both directions and then accounts for fades
// and overlapping notes. The resulting plays are in capture order, which UnmatchedSoundFrames
// relies on to count the sound left over. Positions are frame numbers throughout, and are
// multiplied by the channel count only to reach samples.
constexpr int kLeadInMs = 480;
constexpr int kNoteSpacingMs = 1210;
// Below this the recording only breathes (dither, decay tails): not enough to anchor on.
constexpr int kAudibleLevel = 64;
constexpr std::int64_t kAnchorFrames = 4;
constexpr std::size_t kMaxCandidates = 32;

// Needs kAnchorFrames whole frames from frame on. Two different sounds may share a key, so a hit
// is only a candidate until SameFrame has compared the samples.
std::uint64_t AnchorKey(const Samples& s, std::int64_t frame) {
  std::uint64_t key = 1469598103934665603ull;
  for (std::int64_t i = 0; i < kAnchorFrames * kChannels; ++i) {
    key ^= static_cast<std::uint16_t>(s[static_cast<std::size_t>(frame * kChannels + i)]);
    key *= 1099511628211ull;
  }
  return key;
}

std::int64_t FramesOf(const Samples& s) {
  return static_cast<std::int64_t>(s.size()) / kChannels;
}

bool SameFrame(const Samples& a, std::int64_t fa, const Samples& b, std::int64_t fb) {
  const auto ia = static_cast<std::size_t>(fa * kChannels);
  const auto ib = static_cast<std::size_t>(fb * kChannels);
  return a[ia] == b[ib] && a[ia + 1] == b[ib + 1];
}

// Whether captured frame fc is recording frame fr scaled by a gain between 0 and 1.
bool FadedFrame(const Samples& captured, std::int64_t fc, const Samples& rec, std::int64_t fr) {
  // For a source sample of -1000, a heard -400 or 0 passes, while 400 (wrong sign) and -1200
  // (louder) fail. The gain is not compared between channels or frames.
  for (int c = 0; c < kChannels; ++c) {
    const int heard = captured[static_cast<std::size_t>(fc * kChannels + c)];
    const int source = rec[static_cast<std::size_t>(fr * kChannels + c)];
    if (std::abs(heard) > std::abs(source) || (heard != 0 && (heard < 0) != (source < 0))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::int64_t NoteStartFrame(int key) {
  return FrameAtMs(kLeadInMs + static_cast<std::int64_t>(kNoteSpacingMs) * key);
}

// Integer division picks the span: 2900 ms gives (2900 - 480) / 1210 = 2, and 2899 ms still gives
// 1. There is no upper bound, so sound after the last key's span yields a larger number.
int Play::Key() const {
  const std::int64_t ms = MsAtFrame(firstSoundSource);
  if (ms < kLeadInMs) return -1;
  return static_cast<int>((ms - kLeadInMs) / kNoteSpacingMs);
}

bool Audible(const Samples& s, std::int64_t frame) {
  const auto i = static_cast<std::size_t>(frame * kChannels);
  return std::abs(s[i]) >= kAudibleLevel || std::abs(s[i + 1]) >= kAudibleLevel;
}

// The range is clipped to the samples there are, so one lying wholly past the end counts as
// silent; callers that need real silence must check the length too.
bool Silent(const Samples& s, std::int64_t from, std::int64_t to) {
  for (std::int64_t f = std::max<std::int64_t>(from, 0); f < std::min(to, FramesOf(s)); ++f) {
    if (Audible(s, f)) return false;
  }
  return true;
}

RecordingMatcher::RecordingMatcher(Samples recording) : recording_(std::move(recording)) {
  for (std::int64_t f = 0; f + kAnchorFrames <= Frames(); ++f) {
    // Quiet frames are left out because silence recurs all over the recording and would match
    // anywhere.
    if (Audible(recording_, f)) index_.emplace_back(AnchorKey(recording_, f), f);
  }
  // Sorting by key, then frame, allows the binary search in FindPlays and puts equal keys in
  // recording order.
  std::sort(index_.begin(), index_.end());
}

std::int64_t RecordingMatcher::FirstSoundFrame() const {
  std::int64_t f = 0;
  while (f < Frames() && !Audible(recording_, f)) ++f;
  return f;
}

std::vector<Play> RecordingMatcher::FindPlays(const Samples& captured,
                                              std::int64_t minFrames) const {
  std::vector<Play> plays;
  const std::int64_t frames = FramesOf(captured);
  std::int64_t earliest = 0;  // a play may not reach back into the one before
  std::int64_t p = 0;
  while (p + kAnchorFrames <= frames) {
    if (!Audible(captured, p)) {
      ++p;
      continue;
    }
    const std::uint64_t key = AnchorKey(captured, p);
    // Frame 0 is the lowest possible second member, so this lands on the first entry with the key.
    auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(key, std::int64_t{0}));
    std::int64_t bestSource = -1;
    std::int64_t bestLength = 0;
    // Repetitive sound can share one key among many positions; the cap bounds the comparing done
    // for each captured frame.
    for (std::size_t n = 0; it != index_.end() && it->first == key && n < kMaxCandidates;
         ++it, ++n) {
      const std::int64_t q = it->second;
      std::int64_t length = 0;
      while (p + length < frames && q + length < Frames() &&
             SameFrame(captured, p + length, recording_, q + length)) {
        ++length;
      }
      // On equal lengths the earlier place in the recording stays.
      if (length > bestLength) {
        bestLength = length;
        bestSource = q;
      }
    }
    // Too short to be a play: move on by one frame only, as a real one may begin right after.
    if (bestLength < minFrames) {
      ++p;
      continue;
    }
    std::int64_t back = 0;
    // Takes in the quiet frames before the anchor, which could not be looked up themselves.
    while (p - back - 1 >= earliest && bestSource - back - 1 >= 0 &&
           SameFrame(captured, p - back - 1, recording_, bestSource - back - 1)) {
      ++back;
    }
    // A stop mid-note lets the recording run on for the player's fade.
    std::int64_t fade = 0;
    while (
        fade < FadeRamp::kFrames && p + bestLength + fade < frames &&
        bestSource + bestLength + fade < Frames() &&
        FadedFrame(captured, p + bestLength + fade, recording_, bestSource + bestLength + fade)) {
      ++fade;
    }
    // With p = 1000, bestSource = 22000, bestLength = 44100 and back = 300, the play starts at
    // captured frame 700 and source frame 21700 and is 44400 frames long. firstSoundSource stays
    // 22000, so quiet frames from the span before can't change the key.
    plays.push_back({p - back, bestSource - back, bestLength + back, bestSource, fade});
    p += bestLength + fade;
    earliest = p;
  }
  // A note started right after a stop mid-note plays under the stopped one's fade: between
  // the two stretches, the capture less the new note is the old one fading out.
  for (std::size_t i = 1; i < plays.size(); ++i) {
    Play& before = plays[i - 1];
    const Play& next = plays[i];
    const std::int64_t from = before.capturedFrame + before.frames;
    // Only a gap of 1 to FadeRamp::kFrames frames can be such an overlap, and the new note, traced
    // back across it, must not start before the recording does.
    if (next.capturedFrame - from > FadeRamp::kFrames || next.capturedFrame <= from ||
        next.sourceFrame - (next.capturedFrame - from) < 0) {
      continue;
    }
    bool crossfade = true;
    for (std::int64_t f = from; f < next.capturedFrame && crossfade; ++f) {
      // If the new note matches from captured frame 5100 at source frame 21100, then at captured
      // frame 5000 it stood at source frame 21000.
      const std::int64_t under = next.sourceFrame - (next.capturedFrame - f);
      Samples left(kChannels);
      for (int c = 0; c < kChannels; ++c) {
        left[static_cast<std::size_t>(c)] =
            static_cast<std::int16_t>(captured[static_cast<std::size_t>(f * kChannels + c)] -
                                      recording_[static_cast<std::size_t>(under * kChannels + c)]);
      }
      // The stopped note is followed on from where its exact match ended, as if it had never been
      // stopped.
      const std::int64_t old = before.sourceFrame + before.frames + (f - from);
      crossfade = old < Frames() && FadedFrame(left, 0, recording_, old);
    }
    // Replaces the fade found in the first pass, which saw the mixture of both notes.
    // CapturedEnd() now meets the next play, so the overlap isn't counted as unmatched sound.
    if (crossfade) before.fadeFrames = next.capturedFrame - from;
  }
  return plays;
}

std::int64_t RecordingMatcher::UnmatchedSoundFrames(const Samples& captured,
                                                    const std::vector<Play>& plays) const {
  std::int64_t unmatched = 0;
  std::int64_t f = 0;
  for (const Play& play : plays) {
    for (; f < play.capturedFrame; ++f) unmatched += Audible(captured, f) ? 1 : 0;
    // Skips the play together with its fade.
    f = play.CapturedEnd();
  }
  for (; f < FramesOf(captured); ++f) unmatched += Audible(captured, f) ? 1 : 0;
  return unmatched;
}

Samples ReadCapture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Samples samples;
  if (!in) return samples;
  in.seekg(0, std::ios::end);
  const auto bytes = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  const std::size_t frameBytes = kChannels * sizeof(std::int16_t);
  // Rounds down to whole frames: 10 bytes at 4 bytes a frame give 2 frames, or 4 samples.
  samples.resize(bytes / frameBytes * kChannels);
  // The driver writes little-endian s16, which is this machine's order.
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
  // Keeps only what was really read, again in whole frames, so no zero-filled tail passes for
  // captured silence.
  samples.resize(static_cast<std::size_t>(in.gcount()) / frameBytes * kChannels);
  return samples;
}

}  // namespace e2e
