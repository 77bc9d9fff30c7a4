// SPDX-License-Identifier: GPL-3.0-or-later
// Lists the notes in a recording of a sink's monitor (raw 16-bit little-endian stereo, as
// parecord --raw and e2e_monitor_record write it), found as the end-to-end tests find them: each
// attack, the key its pitch names, how long it sounds and the holes inside it. The soak checks
// every note it made the program play against this list.
//
// Usage: e2e_notes RATE FILE [FRAME...]
// Prints, one a line:
//   note FRAME KEY CENTS SECONDS HOLES   an attack at FRAME; KEY -1 when no clear pitch; how
//                                        long it sounds, up to the next attack; holes in that
//   probe FRAME KEY CENTS SECONDS        for each FRAME asked: the pitch of the 250 ms from it,
//                                        and how long the sound goes on from it, up to the next
//                                        attack (a note that follows another without a gap
//                                        has no attack of its own)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "NoteAnalysis.h"

namespace {

using namespace e2e;

e2e::Pcm ReadRaw(const std::filesystem::path& file, int rate) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  Pcm pcm;
  pcm.rate = rate;
  pcm.samples.resize(bytes.size() / 4 * 2);
  for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
    pcm.samples[i] = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i])) |
        static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  }
  return pcm;
}

// How long the sound goes on from a frame, but not into the next note.
double SecondsUpTo(const Pcm& pcm, std::int64_t from, const std::vector<std::int64_t>& attacks) {
  double seconds = SoundingSeconds(pcm, from);
  for (const std::int64_t a : attacks) {
    if (a > from) return std::min(seconds, pcm.Seconds(a - from));
  }
  return seconds;
}

void PrintPitch(const std::optional<HeardPitch>& pitch) {
  std::printf(" %d %.1f", pitch ? pitch->key : -1, pitch ? pitch->cents : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: e2e_notes RATE FILE [FRAME...]\n");
    return 2;
  }
  try {
    const Pcm pcm = ReadRaw(argv[2], std::atoi(argv[1]));
    std::vector<Span> holes;
    const std::vector<std::int64_t> attacks = FindAttacks(pcm, &holes);
    for (const std::int64_t attack : attacks) {
      const double seconds = SecondsUpTo(pcm, attack, attacks);
      const std::int64_t end = attack + pcm.FramesIn(seconds);
      int inside = 0;
      for (const Span& h : holes) inside += h.from >= attack && h.from < end ? 1 : 0;
      std::printf("note %lld", static_cast<long long>(attack));
      PrintPitch(PitchOfNote(pcm, attack, holes));
      std::printf(" %.3f %d\n", seconds, inside);
    }
    for (int i = 3; i < argc; ++i) {
      const std::int64_t frame = std::atoll(argv[i]);
      std::printf("probe %lld", static_cast<long long>(frame));
      PrintPitch(PitchOf(pcm, frame, pcm.FramesIn(0.25)));
      std::printf(" %.3f\n", SecondsUpTo(pcm, frame, attacks));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e_notes: %s\n", e.what());
    return 1;
  }
  return 0;
}
