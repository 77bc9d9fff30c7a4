// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "AudioFormat.h"
#include "Mp3Decoder.h"

namespace {

using Samples = std::vector<std::int16_t>;  // interleaved stereo, as the player plays them

constexpr int kKeys = 15;
constexpr int kMidi[kKeys] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84};
constexpr std::int64_t kFrames = 728 * 1152;

std::int64_t NoteTable(int key) {
  return 480 + 1210 * key;
}

// "Sound" is any sample at -60 dBFS or above; below it is silence.
constexpr int kQuiet = 32;
// Every attack lies within this many ms after its key's NoteTable entry, all within the spread.
constexpr double kAttackFromMs = 0, kAttackToMs = 5, kAttackSpreadMs = 2;
// Each note has fallen silent this long after its NoteTable entry.
constexpr std::int64_t kSilentFromMs = 990;
// Every key within this of the keys' mean loudness, in stereo and mixed to mono.
constexpr double kLoudnessToleranceDb = 0.5;
// One centred image for every key: left against right, and how alike the channels are.
constexpr double kBalanceToleranceDb = 0.5, kMinCorrelation = 0.95;

const PcmAudio& Decoded() {
  static const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  return pcm;
}

int Level(const Samples& s, std::int64_t frame) {
  const auto i = static_cast<std::size_t>(frame * kChannels);
  return std::max(std::abs(int{s[i]}), std::abs(int{s[i + 1]}));
}

double Dbfs(int level) {
  return level == 0 ? -std::numeric_limits<double>::infinity() : 20 * std::log10(level / 32768.0);
}

// One second-order section, direct form I.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The K-weighting filter (a high shelf, then a high pass) at 44100 Hz, from the analogue
// prototypes behind the published 48 kHz coefficients.
std::vector<Biquad> KWeighting() {
  double k = std::tan(std::numbers::pi * 1681.974450955533 / kSampleRate);
  const double vh = std::pow(10, 3.999843853973347 / 20);
  const double vb = std::pow(vh, 0.4996667741545416);
  double q = 0.7071752369554196;
  double a0 = 1 + k / q + k * k;
  const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                     (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
                     (1 - k / q + k * k) / a0};
  k = std::tan(std::numbers::pi * 38.13547087602444 / kSampleRate);
  q = 0.5003270373238773;
  a0 = 1 + k / q + k * k;
  const Biquad highPass{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  return {shelf, highPass};
}

// The K-weighted mean square of one signal over frames [from, to); sample(f) is frame f's value.
double KWeightedPower(const std::function<double(std::int64_t)>& sample, std::int64_t from,
                      std::int64_t to) {
  std::vector<Biquad> filter = KWeighting();
  double sum = 0;
  for (std::int64_t f = from; f < to; ++f) {
    double y = sample(f);
    for (Biquad& stage : filter) y = stage(y);
    sum += y * y;
  }
  return sum / static_cast<double>(to - from);
}

double Lufs(double power) {
  return -0.691 + 10 * std::log10(power);
}

double At(const Samples& s, std::int64_t frame, int channel) {
  return s[static_cast<std::size_t>(frame * kChannels + channel)] / 32768.0;
}

// Loudness in LUFS of frames [from, to): the K-weighted mean square, summed over the
// channels, ungated (a one-second note has too few 400 ms blocks for the gate to be steady).
double Loudness(const Samples& s, std::int64_t from, std::int64_t to) {
  double power = 0;
  for (int channel = 0; channel < kChannels; ++channel) {
    power += KWeightedPower([&](std::int64_t f) { return At(s, f, channel); }, from, to);
  }
  return Lufs(power);
}

// The same for (L + R) / 2 in both channels, as a mono speaker plays the track: as loud as the
// stereo for a centred note, quieter for one whose channels cancel.
double DownmixLoudness(const Samples& s, std::int64_t from, std::int64_t to) {
  return Lufs(2 * KWeightedPower([&](std::int64_t f) { return (At(s, f, 0) + At(s, f, 1)) / 2; },
                                 from, to));
}

struct KeyFigures {
  std::int64_t onset = -1;  // frame of the attack; -1 for none
  double attackMs = std::nan("");
  double loudness = 0;
  double tailDbfs = 0;     // loudest from NoteTable + 990 ms to the next span (or the end)
  double balanceDb = 0;    // left over right, by the mean squares, as a meter shows it
  double correlation = 0;  // of the channels at lag 0; NaN when one is silent
  double downmix = 0;      // loudness mixed to mono
};

// A key's attack is its first sample of sound after the previous note had to be silent.
std::vector<KeyFigures> Measure(const Samples& s) {
  const std::int64_t frames = static_cast<std::int64_t>(s.size()) / kChannels;
  std::vector<KeyFigures> keys(kKeys);
  for (int k = 0; k < kKeys; ++k) {
    KeyFigures& key = keys[static_cast<std::size_t>(k)];
    const std::int64_t table = FramesInMs(NoteTable(k));
    const std::int64_t next = std::min(FramesInMs(NoteTable(k + 1)), frames);
    for (std::int64_t f = k == 0 ? 0 : FramesInMs(NoteTable(k - 1) + kSilentFromMs); f < next;
         ++f) {
      if (Level(s, f) > kQuiet) {
        key.onset = f;
        key.attackMs = static_cast<double>(f - table) * 1000 / kSampleRate;
        break;
      }
    }
    const std::int64_t end = std::min(table + FramesInMs(1000), frames);
    key.loudness = Loudness(s, table, end);
    key.downmix = DownmixLoudness(s, table, end);
    double left = 0, right = 0, both = 0;
    for (std::int64_t f = table; f < end; ++f) {
      left += At(s, f, 0) * At(s, f, 0);
      right += At(s, f, 1) * At(s, f, 1);
      both += At(s, f, 0) * At(s, f, 1);
    }
    key.balanceDb = 10 * std::log10(left / right);
    key.correlation = both / std::sqrt(left * right);
    int tail = 0;
    for (std::int64_t f = FramesInMs(NoteTable(k) + kSilentFromMs);
         f < (k + 1 == kKeys ? frames : next); ++f) {
      tail = std::max(tail, Level(s, f));
    }
    key.tailDbfs = Dbfs(tail);
  }
  return keys;
}

// Everything about the timing, silence and loudness that is out of bounds, as readable lines.
std::vector<std::string> Problems(const Samples& s) {
  std::vector<std::string> problems;
  const std::vector<KeyFigures> keys = Measure(s);
  double earliest = 1e9, latest = -1e9, mean = 0;
  for (const KeyFigures& key : keys) mean += key.loudness / kKeys;
  for (int k = 0; k < kKeys; ++k) {
    const KeyFigures& key = keys[static_cast<std::size_t>(k)];
    const std::string name = "key " + std::to_string(k) + ": ";
    if (key.onset < 0) {
      problems.push_back(name + "no attack");
      continue;
    }
    earliest = std::min(earliest, key.attackMs);
    latest = std::max(latest, key.attackMs);
    if (key.attackMs < kAttackFromMs || key.attackMs > kAttackToMs) {
      problems.push_back(name + "attack " + std::to_string(key.attackMs) + " ms after its start");
    }
    if (key.tailDbfs >= -60) {
      problems.push_back(name + "sounds on after +990 ms at " + std::to_string(key.tailDbfs) +
                         " dBFS");
    }
    if (std::abs(key.loudness - mean) > kLoudnessToleranceDb) {
      problems.push_back(name + "loudness " + std::to_string(key.loudness - mean) +
                         " dB from the keys' mean");
    }
    if (!(std::abs(key.balanceDb) <= kBalanceToleranceDb)) {
      problems.push_back(name + "balance " + std::to_string(key.balanceDb) + " dB left over right");
    }
    if (!(key.correlation >= kMinCorrelation)) {
      problems.push_back(name + "channel correlation " + std::to_string(key.correlation));
    }
  }
  // A key whose channels cancel altogether is silent in mono: infinitely off, and left out of
  // the mean so that the other keys are still measured against one another.
  double downmixMean = 0;
  int audible = 0;
  for (const KeyFigures& key : keys) {
    if (std::isfinite(key.downmix)) {
      downmixMean += key.downmix;
      ++audible;
    }
  }
  downmixMean /= std::max(audible, 1);
  for (int k = 0; k < kKeys; ++k) {
    const double downmix = keys[static_cast<std::size_t>(k)].downmix;
    if (!(std::abs(downmix - downmixMean) <= kLoudnessToleranceDb)) {
      problems.push_back("key " + std::to_string(k) + ": mono downmix loudness " +
                         std::to_string(downmix - downmixMean) + " dB from the keys' mean");
    }
  }
  if (latest - earliest > kAttackSpreadMs) {
    problems.push_back("attacks spread over " + std::to_string(latest - earliest) + " ms");
  }
  return problems;
}

TEST(Recording, IsA44100HzPlainStereoMpeg1LayerIIIOfTheOriginalLength) {
  const PcmAudio& pcm = Decoded();
  EXPECT_EQ(pcm.source.sampleRate, 44100);
  EXPECT_EQ(pcm.source.channels, 2);
  EXPECT_FALSE(pcm.source.jointStereo);
  EXPECT_EQ(pcm.source.mpegVersion, 1);
  EXPECT_EQ(pcm.source.layer, 3);
  EXPECT_EQ(pcm.source.bitrateKbps, 192);
  EXPECT_TRUE(pcm.source.constantBitrate);
  EXPECT_EQ(pcm.Frames(), kFrames);
  EXPECT_GT(pcm.LengthMs(), NoteTable(kKeys));
}

TEST(Recording, AttacksAlignedNotesFadedInTimeEquallyLoudAndCentred) {
  const Samples& s = Decoded().samples;
  EXPECT_THAT(Problems(s), testing::IsEmpty());

  const std::vector<KeyFigures> keys = Measure(s);
  int lead = 0;
  for (std::int64_t f = 0; f < FramesInMs(NoteTable(0)); ++f) lead = std::max(lead, Level(s, f));
  EXPECT_LE(lead, kQuiet) << "sound before the first span";
  for (int k = 0; k < kKeys; ++k) {
    const KeyFigures& key = keys[static_cast<std::size_t>(k)];
    std::cout << "key " << k << ": attack +" << key.attackMs << " ms, " << key.loudness
              << " LUFS, after +990 ms " << key.tailDbfs << " dBFS, balance " << key.balanceDb
              << " dB, correlation " << key.correlation << ", mono " << key.downmix << " LUFS\n";
  }
}

// The checks must fail on a recording that breaks them.
TEST(Recording, ADoctoredCopyFailsTheChecks) {
  const Samples& original = Decoded().samples;
  auto frameIndex = [](std::int64_t ms) {
    return static_cast<std::ptrdiff_t>(FramesInMs(ms) * kChannels);
  };
  auto saturated = [](double v) {
    return static_cast<std::int16_t>(std::clamp(std::lround(v), long{-32768}, long{32767}));
  };
  // doctor(left, right) on every frame of key's span.
  auto eachFrame = [&](Samples& s, int key,
                       const std::function<void(std::int16_t&, std::int16_t&)>& doctor) {
    for (std::ptrdiff_t i = frameIndex(NoteTable(key)); i < frameIndex(NoteTable(key + 1));
         i += kChannels) {
      doctor(s[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(i + 1)]);
    }
  };
  struct Case {
    std::string what;
    std::function<void(Samples&)> doctor;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"key 7 moved 20 ms late",
       [&](Samples& s) {
         const std::ptrdiff_t from = frameIndex(NoteTable(7) - 200);
         const std::ptrdiff_t shift = frameIndex(20);
         std::copy_backward(original.begin() + from,
                            original.begin() + frameIndex(NoteTable(8)) - shift,
                            s.begin() + frameIndex(NoteTable(8)));
         std::fill(s.begin() + from, s.begin() + from + shift, std::int16_t{0});
       },
       "key 7: attack"},
      {"key 3 made 2 dB louder",
       [&](Samples& s) {
         const double gain = std::pow(10, 2.0 / 20);
         std::transform(s.begin() + frameIndex(NoteTable(3)), s.begin() + frameIndex(NoteTable(4)),
                        s.begin() + frameIndex(NoteTable(3)),
                        [&](std::int16_t v) { return saturated(v * gain); });
       },
       "key 3: loudness"},
      {"key 4 panned 2 dB to the left, its stereo power kept",
       [&](Samples& s) {
         const double ratio = std::pow(10, 2.0 / 20);
         const double right = std::sqrt(2 / (1 + ratio * ratio));
         eachFrame(s, 4, [&](std::int16_t& l, std::int16_t& r) {
           l = saturated(l * ratio * right);
           r = saturated(r * right);
         });
       },
       "key 4: balance"},
      // Mixed to mono it loses 0.4 dB, within tolerance: only the correlation catches it.
      {"key 8's right channel 3 frames (0.07 ms) late, as from a microphone 2.3 cm further off",
       [&](Samples& s) {
         const std::ptrdiff_t lag = 3 * kChannels;
         for (std::ptrdiff_t i = frameIndex(NoteTable(8)) + lag; i < frameIndex(NoteTable(9));
              i += kChannels) {
           s[static_cast<std::size_t>(i + 1)] = original[static_cast<std::size_t>(i + 1 - lag)];
         }
       },
       "key 8: channel correlation"},
      {"key 6's right channel in opposite polarity",
       [&](Samples& s) {
         eachFrame(s, 6, [&](std::int16_t&, std::int16_t& r) { r = saturated(-1.0 * r); });
       },
       "key 6: mono downmix"},
      {"key 11 cut off instead of faded, its last 30 ms left at -50 dBFS",
       [&](Samples& s) {
         std::fill(s.begin() + frameIndex(NoteTable(11) + 960),
                   s.begin() + frameIndex(NoteTable(11) + 995), std::int16_t{104});
       },
       "key 11: sounds on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Samples doctored = original;
    c.doctor(doctored);
    EXPECT_THAT(Problems(doctored), testing::Contains(testing::StartsWith(c.expected)));
  }
}

// Magnitude of the Hann-windowed spectrum of x at hz.
double Magnitude(const std::vector<double>& x, double hz) {
  const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / kSampleRate);
  std::complex<double> phasor = 1;
  std::complex<double> sum = 0;
  const double n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
    sum += x[i] * window * phasor;
    phasor *= step;
  }
  return std::abs(sum);
}

// The strongest frequency within 60 cents of near, in cents from near; NaN when the strongest
// lies at the edge of that range (no peak of its own there).
double PeakCents(const std::vector<double>& x, double near) {
  constexpr double kRange = 60, kStep = 0.5;
  std::vector<double> mags;
  for (double c = -kRange; c <= kRange; c += kStep) {
    mags.push_back(Magnitude(x, near * std::exp2(c / 1200)));
  }
  const auto best =
      static_cast<std::size_t>(std::max_element(mags.begin(), mags.end()) - mags.begin());
  if (best == 0 || best + 1 == mags.size()) return std::nan("");
  // A parabola through the peak and its neighbours, on a decibel scale.
  const double l = std::log(mags[best - 1]), m = std::log(mags[best]), r = std::log(mags[best + 1]);
  const double offset = 0.5 * (l - r) / (l - 2 * m + r);
  return -kRange + (static_cast<double>(best) + offset) * kStep;
}

class RecordingKey : public testing::TestWithParam<int> {};

TEST_P(RecordingKey, IsInTuneWithinOneCent) {
  const int key = GetParam();
  const Samples& s = Decoded().samples;
  const std::int64_t onset = Measure(s)[static_cast<std::size_t>(key)].onset;
  ASSERT_GE(onset, 0);
  const double target = 440 * std::exp2((kMidi[key] - 69) / 12.0);
  auto mono = [&s](std::int64_t from, std::int64_t frames) {
    std::vector<double> x(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < x.size(); ++i) {
      const auto at = static_cast<std::size_t>(from) + i;
      x[i] = (s[2 * at] + s[2 * at + 1]) / 65536.0;
    }
    return x;
  };
  // The held note after the hammer's noise, and the whole second the program plays.
  const double held = PeakCents(mono(onset + FramesInMs(40), FramesInMs(400)), target);
  const double second = PeakCents(mono(FramesInMs(NoteTable(key)), FramesInMs(1000)), target);
  EXPECT_LE(std::abs(held), 1.0) << "held part at " << held << " cents from " << target << " Hz";
  EXPECT_LE(std::abs(second), 1.0)
      << "the second at " << second << " cents from " << target << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Keys, RecordingKey, testing::Range(0, kKeys));

}  // namespace
