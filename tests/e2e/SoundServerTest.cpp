// SPDX-License-Identifier: GPL-3.0-or-later
// The helpers that check sound through a real server: the attack and pitch finders against the
// recording and against tones of known pitch, and the private servers against a tone played
// through them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "AudioFormat.h"
#include "Eventually.h"
#include "Mp3Decoder.h"
#include "NoteAnalysis.h"
#include "Process.h"
#include "SoundServer.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A tone with its partials at the given levels (the first is the fundamental), after a
// stretch of silence.
Pcm Tone(double hz, std::vector<double> partials, double silence, double seconds, int rate) {
  Pcm pcm;
  pcm.rate = rate;
  const auto lead = static_cast<std::int64_t>(silence * rate);
  const auto frames = lead + static_cast<std::int64_t>(seconds * rate);
  for (std::int64_t n = 0; n < frames; ++n) {
    double v = 0;
    if (n >= lead) {
      const double t = static_cast<double>(n - lead) / rate;
      for (std::size_t p = 0; p < partials.size(); ++p) {
        v += partials[p] * std::sin(2 * std::numbers::pi * hz * static_cast<double>(p + 1) * t);
      }
      v *= std::exp(-2.0 * t);
    }
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
    pcm.samples.push_back(s);
    pcm.samples.push_back(s);
  }
  return pcm;
}

TEST(NoteAnalysis, FindsEveryNoteOfTheRecordingInItsSpanAndInTune) {
  Pcm pcm{Mp3Decoder().DecodeFile(EUMGAM_RECORDING).samples, kSampleRate};
  const std::vector<std::int64_t> attacks = FindAttacks(pcm);
  ASSERT_EQ(attacks.size(), static_cast<std::size_t>(kKeys));
  for (int key = 0; key < kKeys; ++key) {
    const std::int64_t attack = attacks[static_cast<std::size_t>(key)];
    const double ms = 1000.0 * pcm.Seconds(attack) - (480 + 1210 * key);
    EXPECT_GE(ms, 0) << "key " << key;
    EXPECT_LT(ms, 1000) << "key " << key;
    const auto pitch = PitchOf(pcm, attack + pcm.FramesIn(0.03), pcm.FramesIn(0.3));
    ASSERT_TRUE(pitch) << "key " << key;
    EXPECT_EQ(pitch->key, key);
    EXPECT_LT(std::abs(pitch->cents), 2.0) << "key " << key;
  }
}

struct ToneCase {
  const char* name;
  int key;
  double cents;
  std::vector<double> partials;
  int rate;
};

TEST(NoteAnalysis, ReadsTheKeyAndItsDetuningOfTones) {
  const ToneCase cases[] = {
      {"plain A4", 5, 0, {0.3}, 44100},
      {"C4 whose second partial is louder", 0, 0, {0.1, 0.4, 0.2}, 48000},
      {"C5 next to C4's partial", 7, 0, {0.3, 0.1}, 48000},
      {"E4 20 cents sharp", 2, 20, {0.3, 0.1}, 44100},
      {"F4 30 cents flat", 3, -30, {0.3}, 48000},
      {"C6", 14, 0, {0.3, 0.05}, 48000},
  };
  for (const ToneCase& c : cases) {
    const double hz = KeyFrequency(c.key) * std::pow(2.0, c.cents / 1200);
    const Pcm pcm = Tone(hz, c.partials, 0.2, 0.5, c.rate);
    const std::vector<std::int64_t> attacks = FindAttacks(pcm);
    ASSERT_EQ(attacks.size(), 1u) << c.name;
    EXPECT_NEAR(pcm.Seconds(attacks[0]), 0.2, 0.001) << c.name;
    const auto pitch = PitchOf(pcm, attacks[0] + pcm.FramesIn(0.03), pcm.FramesIn(0.3));
    ASSERT_TRUE(pitch) << c.name;
    EXPECT_EQ(pitch->key, c.key) << c.name;
    EXPECT_NEAR(pitch->cents, c.cents, 0.5) << c.name;
  }
  // Silence holds no note.
  EXPECT_FALSE(PitchOf(Tone(440, {0.3}, 1.0, 0.0, 44100), 0, 44100 / 3));
}

TEST(NoteAnalysis, AHoleInANoteIsADropoutAndAQuietStartIsANote) {
  Pcm pcm = Tone(440, {0.5}, 0.2, 0.6, 48000);
  // 5 ms of nothing in full swing, as when a server's buffer runs dry.
  std::fill(pcm.samples.begin() + 2 * pcm.FramesIn(0.4),
            pcm.samples.begin() + 2 * pcm.FramesIn(0.405), std::int16_t{0});
  std::vector<Span> dropouts;
  EXPECT_EQ(FindAttacks(pcm, &dropouts).size(), 1u);
  ASSERT_EQ(dropouts.size(), 1u);
  EXPECT_NEAR(pcm.Seconds(dropouts[0].from), 0.4, 0.0011);
  EXPECT_NEAR(pcm.Seconds(dropouts[0].to), 0.405, 0.0011);
  // Its pitch is read around the hole.
  const auto pitch = PitchOfNote(pcm, pcm.FramesIn(0.2), dropouts);
  ASSERT_TRUE(pitch);
  EXPECT_EQ(pitch->key, 5);
  EXPECT_NEAR(pitch->cents, 0, 0.5);

  // A note cut while still loud (as Stop cuts a note that still rings) and the next
  // one 40 ms later, or one cut once it has died down: two notes either way.
  for (const double cutAfter : {1.0, 1.8}) {
    Pcm two = Tone(440, {0.5}, 0.2, cutAfter, 48000);
    const Pcm next = Tone(523, {0.5}, 0.04, 0.5, 48000);
    two.samples.insert(two.samples.end(), next.samples.begin(), next.samples.end());
    dropouts.clear();
    EXPECT_EQ(FindAttacks(two, &dropouts).size(), 2u) << cutAfter;
    EXPECT_TRUE(dropouts.empty()) << cutAfter;
  }
}

// How long a note sounds: up to where it ends, cut or not, whatever holes it has; never past
// the stretch looked at.
TEST(NoteAnalysis, SoundingSecondsEndWhereTheSoundEndsNotAtAHole) {
  struct Case {
    const char* name;
    double toneSeconds;
    double holeAt;  // seconds into the tone; < 0: none
    double holeSeconds;
    double within;
    double expected;
  };
  const Case cases[] = {
      {"whole", 1.0, -1, 0, 1.5, 1.0},
      {"cut short", 0.45, -1, 0, 1.5, 0.45},
      {"a 30 ms hole inside", 1.0, 0.3, 0.03, 1.5, 1.0},
      {"a 200 ms hole inside", 1.0, 0.5, 0.2, 1.5, 1.0},
      {"longer than looked at", 1.4, -1, 0, 0.8, 0.8},
  };
  for (const Case& c : cases) {
    Pcm pcm = Tone(440, {0.5}, 0.2, c.toneSeconds, 44100);
    pcm.samples.resize(pcm.samples.size() + 2 * static_cast<std::size_t>(pcm.FramesIn(0.5)));
    if (c.holeAt >= 0) {
      std::fill(pcm.samples.begin() + 2 * pcm.FramesIn(0.2 + c.holeAt),
                pcm.samples.begin() + 2 * pcm.FramesIn(0.2 + c.holeAt + c.holeSeconds),
                std::int16_t{0});
    }
    EXPECT_NEAR(SoundingSeconds(pcm, pcm.FramesIn(0.2), c.within), c.expected, 0.011) << c.name;
  }
  // From silence after the sound: nothing.
  const Pcm pcm = Tone(440, {0.5}, 0.2, 0.3, 44100);
  EXPECT_EQ(SoundingSeconds(Tone(440, {0.5}, 1.0, 0.0, 44100), 0), 0.0);
  EXPECT_NEAR(SoundingSeconds(pcm, pcm.FramesIn(0.3)), 0.2, 0.011);
}

class PrivateServer : public ::testing::TestWithParam<SoundServer::Kind> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "eumgam-sound-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "Logs are kept in " << work_ << "\n";
    } else {
      fs::remove_all(work_);
    }
  }
  fs::path work_;
};

TEST_P(PrivateServer, PlaysAToneIntoTheMonitorAndRestarts) {
  SoundServer server(GetParam(), work_);
  EXPECT_EQ(server.ClientEnv().Get("XDG_RUNTIME_DIR").rfind(work_.string(), 0), 0u);

  // pacat at the program's own format: the server converts it to its sink's.
  const Pcm tone = Tone(440, {0.3, 0.1}, 0.2, 0.6, 44100);
  const fs::path raw = work_ / "tone.raw";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(tone.samples.data()),
             static_cast<std::streamsize>(tone.samples.size() * 2));
  MonitorRecording recording(server, work_ / "monitor.raw", server.SinkRate());
  const RunResult play = e2e::Run({"pacat", "--raw", "--format=s16le", "--rate=44100",
                                   "--channels=2", "--playback", raw.string()},
                                  server.ClientEnv(), 30s);
  ASSERT_TRUE(play.Succeeded()) << play.out << play.err << server.Logs();
  const std::int64_t played = recording.Frames();
  ASSERT_TRUE(Eventually(5s, [&] { return recording.Frames() > played + server.SinkRate() / 4; }));
  recording.Stop();

  const Pcm heard{recording.Samples(), recording.Rate()};
  EXPECT_EQ(ReadFile(recording.File()).size(), heard.samples.size() * 2);
  const std::vector<std::int64_t> attacks = FindAttacks(heard);
  ASSERT_EQ(attacks.size(), 1u) << server.Logs();
  const auto pitch = PitchOf(heard, attacks[0] + heard.FramesIn(0.03), heard.FramesIn(0.3));
  ASSERT_TRUE(pitch);
  EXPECT_EQ(pitch->key, 5);
  EXPECT_NEAR(pitch->cents, 0, 1.0);

  server.Stop();
  EXPECT_FALSE(e2e::Run({"pactl", "info"}, server.ClientEnv(), 10s).Succeeded());
  server.Start();
  EXPECT_NE(server.Pactl({"info"}).find("Default Sink: " + server.SinkName()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(E2e, PrivateServer,
                         ::testing::Values(SoundServer::Kind::kPulseAudio,
                                           SoundServer::Kind::kPipeWire),
                         [](const auto& info) { return SoundServer::Name(info.param); });

}  // namespace
}  // namespace e2e
