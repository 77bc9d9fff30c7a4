#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "AudioFormat.h"
#include "Mp3Decoder.h"

namespace {

constexpr int kKeys = 15;
constexpr int kNoteTable0 = 480;
constexpr int kNoteStep = 1210;
constexpr int kMidi[kKeys] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84};

int NoteTable(int key) {
  return kNoteTable0 + kNoteStep * key;
}

// Envelope blocks of 5 ms; an onset is a block well above the 50 ms before it and clearly
// audible, and no second onset is counted within 200 ms of one.
constexpr int kBlockMs = 5;
constexpr double kAudible = 0.01;   // -40 dBFS RMS
constexpr double kRiseRatio = 4.0;  // +12 dB over the preceding 50 ms
constexpr double kFloorRms = 1e-4;  // below this the preceding level counts as this
constexpr int kRefractoryMs = 200;

struct Analysis {
  std::vector<double> mono;  // -1 .. 1
  std::vector<double> blockRms;
  std::vector<int> onsetsMs;
};

const Analysis& Recording() {
  static const Analysis analysis = [] {
    Analysis a;
    const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
    a.mono.resize(static_cast<std::size_t>(pcm.Frames()));
    for (std::size_t i = 0; i < a.mono.size(); ++i) {
      a.mono[i] = (pcm.samples[2 * i] + pcm.samples[2 * i + 1]) / 65536.0;
    }
    const auto block = static_cast<std::size_t>(FramesInMs(kBlockMs));
    for (std::size_t b = 0; (b + 1) * block <= a.mono.size(); ++b) {
      double sum = 0;
      for (std::size_t i = b * block; i < (b + 1) * block; ++i) sum += a.mono[i] * a.mono[i];
      a.blockRms.push_back(std::sqrt(sum / static_cast<double>(block)));
    }
    constexpr int kBefore = 50 / kBlockMs;
    int lastOnset = -kRefractoryMs;
    for (int b = kBefore; b < static_cast<int>(a.blockRms.size()); ++b) {
      double before = 0;
      for (int i = b - kBefore; i < b; ++i) before += a.blockRms[static_cast<std::size_t>(i)];
      before = std::max(before / kBefore, kFloorRms);
      const double level = a.blockRms[static_cast<std::size_t>(b)];
      if (level > kAudible && level > kRiseRatio * before &&
          b * kBlockMs - lastOnset >= kRefractoryMs) {
        lastOnset = b * kBlockMs;
        a.onsetsMs.push_back(lastOnset);
      }
    }
    return a;
  }();
  return analysis;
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

TEST(Recording, IsA44100HzStereoMpeg1LayerIIIOfAbout19Seconds) {
  const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  EXPECT_EQ(pcm.source.sampleRate, 44100);
  EXPECT_EQ(pcm.source.channels, 2);
  EXPECT_EQ(pcm.source.mpegVersion, 1);
  EXPECT_EQ(pcm.source.layer, 3);
  EXPECT_EQ(pcm.source.bitrateKbps, 192);
  EXPECT_TRUE(pcm.source.constantBitrate);
  EXPECT_GT(pcm.LengthMs(), NoteTable(kKeys));
  EXPECT_NEAR(pcm.LengthMs(), 19000, 500);
}

TEST(Recording, NothingIsAudibleBeforeTheFirstNoteSpan) {
  const Analysis& a = Recording();
  const auto blocks = static_cast<std::size_t>(NoteTable(0) / kBlockMs);
  const double loudest = *std::max_element(a.blockRms.begin(), a.blockRms.begin() + blocks);
  EXPECT_LT(loudest, kAudible / 10) << "RMS " << 20 * std::log10(loudest) << " dBFS";
}

class RecordingKey : public testing::TestWithParam<int> {};

TEST_P(RecordingKey, HasOneOnsetInTheFirstSecondOfItsSpanAndNoOtherNote) {
  const int key = GetParam();
  const Analysis& a = Recording();
  std::vector<int> inSecond;
  std::copy_if(a.onsetsMs.begin(), a.onsetsMs.end(), std::back_inserter(inSecond),
               [key](int ms) { return ms >= NoteTable(key) && ms < NoteTable(key) + 1000; });
  ASSERT_EQ(inSecond.size(), 1u) << "onsets in [" << NoteTable(key) << ", " << NoteTable(key) + 1000
                                 << ") ms: " << testing::PrintToString(inSecond);
  // The onset belongs to this key: it is the key-th onset of the whole recording.
  ASSERT_EQ(a.onsetsMs.size(), static_cast<std::size_t>(kKeys))
      << testing::PrintToString(a.onsetsMs);
  EXPECT_EQ(a.onsetsMs[static_cast<std::size_t>(key)], inSecond[0]);
}

TEST_P(RecordingKey, IsInTuneWithinTwoCents) {
  const int key = GetParam();
  const Analysis& a = Recording();
  ASSERT_EQ(a.onsetsMs.size(), static_cast<std::size_t>(kKeys));
  // 400 ms of the held note, after the hammer's noise has gone.
  const auto from =
      static_cast<std::size_t>(FramesInMs(a.onsetsMs[static_cast<std::size_t>(key)] + 40));
  const std::vector<double> held(
      a.mono.begin() + static_cast<std::ptrdiff_t>(from),
      a.mono.begin() + static_cast<std::ptrdiff_t>(from + FramesInMs(400)));
  const double target = 440 * std::exp2((kMidi[key] - 69) / 12.0);
  const double cents = PeakCents(held, target);
  EXPECT_LE(std::abs(cents), 2.0) << "fundamental at " << cents << " cents from " << target
                                  << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Keys, RecordingKey, testing::Range(0, kKeys));

}  // namespace
