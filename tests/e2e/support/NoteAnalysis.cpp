// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

namespace e2e {
namespace {

constexpr int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr double kSearchCents = 45;
// A fundamental this much weaker than the strongest one is a partial's neighbour, not a note.
constexpr double kStrongShare = 0.2;

int Level(double dbfs) {
  return static_cast<int>(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)));
}

int Peak(const Pcm& pcm, std::int64_t frame) {
  const auto i = static_cast<std::size_t>(frame * 2);
  return std::max(std::abs(static_cast<int>(pcm.samples[i])),
                  std::abs(static_cast<int>(pcm.samples[i + 1])));
}

// |DFT| of the windowed stretch at one frequency.
double Magnitude(const std::vector<double>& x, double hz, int rate) {
  const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  std::complex<double> turn = 1.0;
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    sum += x[n] * turn;
    turn *= step;
    if ((n & 1023) == 1023) turn /= std::abs(turn);
  }
  return std::abs(sum);
}

double AtCents(double hz, double cents) {
  return hz * std::pow(2.0, cents / 1200.0);
}

struct Peak1 {
  double cents;
  double magnitude;
};

// The strongest point within the search range around hz, to a tenth of a cent.
Peak1 StrongestNear(const std::vector<double>& x, double hz, int rate) {
  Peak1 best{0, -1};
  for (double c = -kSearchCents; c <= kSearchCents; c += 3) {
    const double m = Magnitude(x, AtCents(hz, c), rate);
    if (m > best.magnitude) best = {c, m};
  }
  for (double step : {1.0, 0.3, 0.1}) {
    const double centre = best.cents;
    for (double c = centre - 3 * step; c <= centre + 3 * step + 1e-9; c += step) {
      if (std::abs(c) > kSearchCents) continue;
      const double m = Magnitude(x, AtCents(hz, c), rate);
      if (m > best.magnitude) best = {c, m};
    }
  }
  return best;
}

}  // namespace

double KeyFrequency(int key) {
  const int semitone = 12 * (key / 7) + kWhiteSemitones[key % 7];
  return 440.0 * std::pow(2.0, (semitone - 9) / 12.0);
}

std::vector<std::int64_t> FindAttacks(const Pcm& pcm, std::vector<Span>* dropouts, double quietDbfs,
                                      double loudDbfs) {
  const int quiet = Level(quietDbfs);
  const int loud = Level(loudDbfs);
  const std::int64_t block = std::max(1, pcm.rate / 1000);
  const std::size_t quietBlocksNeeded = 2;
  const std::size_t longestDropoutBlocks = 250;
  const std::size_t levelBlocks = 10;

  // Peak and first frame above quiet of each millisecond.
  std::vector<int> peaks;
  std::vector<std::int64_t> firstAbove;
  for (std::int64_t start = 0; start + block <= pcm.Frames(); start += block) {
    int peak = 0;
    std::int64_t above = -1;
    for (std::int64_t f = start; f < start + block; ++f) {
      const int p = Peak(pcm, f);
      peak = std::max(peak, p);
      if (above < 0 && p > quiet) above = f;
    }
    peaks.push_back(peak);
    firstAbove.push_back(above);
  }
  const auto level = [&](std::size_t from, std::size_t to) {
    int m = 0;
    for (std::size_t b = from; b < std::min(to, peaks.size()); ++b) m = std::max(m, peaks[b]);
    return m;
  };

  std::vector<std::int64_t> attacks;
  std::size_t quietBlocks = 0;
  bool armed = false;
  std::int64_t rise = -1;  // first frame above quiet since the last quiet stretch
  for (std::size_t b = 0; b < peaks.size(); ++b) {
    if (peaks[b] <= quiet) {
      ++quietBlocks;
      rise = -1;
      continue;
    }
    if (quietBlocks > 0) {
      const std::size_t gapFrom = b - quietBlocks;
      const int before = level(gapFrom >= levelBlocks ? gapFrom - levelBlocks : 0, gapFrom);
      const int after = level(b, b + levelBlocks);
      // Sound that breaks off in full swing and comes back a moment later at the level it had
      // is one note with a hole in it; a new note comes back with an attack of its own, well
      // above what the cut one had left.
      const bool hole =
          before > 2 * quiet && after <= 2 * before && quietBlocks < longestDropoutBlocks;
      if (hole && quietBlocks >= 2 && dropouts) {
        dropouts->push_back({static_cast<std::int64_t>(gapFrom) * block, firstAbove[b]});
      }
      armed = quietBlocks >= quietBlocksNeeded && !hole;
    }
    quietBlocks = 0;
    if (armed) {
      rise = firstAbove[b];
      armed = false;
    }
    if (rise >= 0 && peaks[b] >= loud) {
      attacks.push_back(rise);
      rise = -1;
    }
  }
  return attacks;
}

std::optional<HeardPitch> PitchOf(const Pcm& pcm, std::int64_t from, std::int64_t frames) {
  from = std::max<std::int64_t>(from, 0);
  frames = std::min(frames, pcm.Frames() - from);
  if (frames < pcm.rate / 20) return std::nullopt;
  std::vector<double> x(static_cast<std::size_t>(frames));
  for (std::int64_t n = 0; n < frames; ++n) {
    const auto i = static_cast<std::size_t>((from + n) * 2);
    const double hann =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / (frames - 1));
    x[static_cast<std::size_t>(n)] = hann * (pcm.samples[i] + pcm.samples[i + 1]) / 65536.0;
  }
  std::vector<Peak1> peaks;
  double strongest = 0;
  for (int k = 0; k < kKeys; ++k) {
    peaks.push_back(StrongestNear(x, KeyFrequency(k), pcm.rate));
    strongest = std::max(strongest, peaks.back().magnitude);
  }
  // A note's window sum is a sizeable share of its length; noise and silence are not.
  if (strongest < 1e-3 * static_cast<double>(frames)) return std::nullopt;
  for (int k = 0; k < kKeys; ++k) {
    const Peak1& p = peaks[static_cast<std::size_t>(k)];
    if (p.magnitude >= kStrongShare * strongest) {
      return HeardPitch{k, AtCents(KeyFrequency(k), p.cents), p.cents};
    }
  }
  return std::nullopt;
}

std::optional<HeardPitch> PitchOfNote(const Pcm& pcm, std::int64_t attack,
                                      const std::vector<Span>& dropouts) {
  const std::int64_t length = pcm.FramesIn(0.25);
  for (std::int64_t from = attack + pcm.FramesIn(0.03); from + length <= attack + pcm.FramesIn(0.7);
       from += pcm.FramesIn(0.05)) {
    const bool cut = std::any_of(dropouts.begin(), dropouts.end(), [&](const Span& d) {
      return d.from < from + length && d.to > from;
    });
    if (!cut) return PitchOf(pcm, from, length);
  }
  // Broken all through: the pitch of what there is.
  return PitchOf(pcm, attack + pcm.FramesIn(0.03), length);
}

double SoundingSeconds(const Pcm& pcm, std::int64_t from, double within) {
  const std::int64_t block = pcm.FramesIn(0.010);
  const std::int64_t end = std::min(pcm.Frames(), from + pcm.FramesIn(within));
  const int quiet = Level(-60.0);
  std::int64_t last = from;
  for (std::int64_t start = from; start + block <= end; start += block) {
    for (std::int64_t f = start; f < start + block; ++f) {
      if (Peak(pcm, f) > quiet) {
        last = start + block;
        break;
      }
    }
  }
  return pcm.Seconds(last - from);
}

}  // namespace e2e
