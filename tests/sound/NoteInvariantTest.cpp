// SPDX-License-Identifier: GPL-3.0-or-later
// Once started, a note sounds its whole length, whatever the sound device does: a late first
// request, jitter, bursts, gaps the server fills with silence, a clock that drifts, a device that
// goes away. Each device misbehaves as its script says (DeviceScript), and each use of the sound
// is checked against what the device actually took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "AudioFormat.h"
#include "FrameClock.h"
#include "Mp3Decoder.h"
#include "NoteTable.h"
#include "PlayNote.h"
#include "ScopedVirtualAudio.h"
#include "TMediaPlayer.h"

namespace {

using Samples = std::vector<std::int16_t>;

const PcmAudio& Recording() {
  static const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  return pcm;
}

// The frames within which "as many frames as wall time" must hold.
constexpr std::int64_t kToleranceFrames = kSampleRate / 1000;

// Where a stretch of the recording starting at startMs was found in a device's stream, and for
// how many frames the stream followed it sample for sample.
struct Found {
  std::int64_t streamFrame = -1;
  std::int64_t frames = 0;
};

// Finds the recording from startMs in the captured stream at or after `from`, by its first
// attack, and measures how long it runs on unchanged.
Found FindRun(const Samples& stream, std::int64_t from, int startMs) {
  const Samples& rec = Recording().samples;
  const std::int64_t recStart = FrameAtMs(startMs);
  const auto recFrames = static_cast<std::int64_t>(rec.size()) / kChannels;
  std::int64_t attack = recStart;
  while (attack < recFrames && std::abs(rec[attack * kChannels]) < 2000) ++attack;
  constexpr std::int64_t kProbe = 64;
  const auto streamFrames = static_cast<std::int64_t>(stream.size()) / kChannels;
  auto matches = [&](std::int64_t s, std::int64_t r) {
    return stream[s * kChannels] == rec[r * kChannels] &&
           stream[s * kChannels + 1] == rec[r * kChannels + 1];
  };
  for (std::int64_t s = from + (attack - recStart); s + kProbe < streamFrames; ++s) {
    std::int64_t k = 0;
    while (k < kProbe && matches(s + k, attack + k)) ++k;
    if (k < kProbe) continue;
    Found found{s - (attack - recStart), 0};
    while (found.streamFrame + found.frames < streamFrames && recStart + found.frames < recFrames &&
           matches(found.streamFrame + found.frames, recStart + found.frames)) {
      ++found.frames;
    }
    return found;
  }
  return {};
}

struct Scenario {
  const char* name;
  DeviceScript script;
};

void PrintTo(const Scenario& s, std::ostream* out) {
  *out << s.name;
}

DeviceScript Script(void (*shape)(DeviceScript&)) {
  DeviceScript script;
  shape(script);
  return script;
}

const Scenario kScenarios[] = {
    {"Steady", {}},
    {"FirstCallback300msLate", Script([](DeviceScript& s) { s.firstCallbackLateMs = 300; })},
    {"FirstCallback1500msLate", Script([](DeviceScript& s) { s.firstCallbackLateMs = 1500; })},
    {"FirstCallback3sLate", Script([](DeviceScript& s) { s.firstCallbackLateMs = 3000; })},
    {"Jitter2point5Periods", Script([](DeviceScript& s) { s.jitterPeriods = 2.5; })},
    {"BurstsOf4Buffers", Script([](DeviceScript& s) { s.burst = 4; })},
    {"Gaps20ms", Script([](DeviceScript& s) {
       s.gaps = {{100, 20}, {2300, 20}, {4700, 20}};
     })},
    {"Gaps200ms", Script([](DeviceScript& s) {
       s.gaps = {{100, 200}, {2300, 200}};
     })},
    {"DriftPlus150ppm", Script([](DeviceScript& s) { s.driftPpm = 150; })},
    {"DriftMinus150ppm", Script([](DeviceScript& s) { s.driftPpm = -150; })},
    {"BurstsJitterAndGaps", Script([](DeviceScript& s) {
       s.burst = 4;
       s.jitterPeriods = 1;
       s.gaps = {{900, 50}, {3100, 120}};
     })},
};

class NoteInvariant : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    audio_.SetScript(GetParam().script);
    player_.SetFileName(EUMGAM_RECORDING);
    player_.Open();
    FillNoteTable(notes_);
    audio_.Clock().RunFor(500);
  }

  // Lets the device take what was placed, then returns its stream.
  const Samples& Stream() {
    audio_.Clock().RunFor(4000);
    return audio_.Capture().samples;
  }

  // The notes played from startMs, in order, each measured in the stream.
  void ExpectWholeNotes(const std::vector<int>& startsMs, std::int64_t wallFrames) {
    const Samples& stream = Stream();
    std::int64_t from = 0;
    for (const int startMs : startsMs) {
      SCOPED_TRACE("note from " + std::to_string(startMs) + " ms");
      const Found found = FindRun(stream, from, startMs);
      ASSERT_GE(found.streamFrame, 0) << "never heard";
      EXPECT_NEAR(found.frames, wallFrames, kToleranceFrames) << "cut or stretched";
      from = found.streamFrame + found.frames / 2;
    }
  }

  // A note whose click opened the device: its commands come before the device's first
  // request, placed two buffers on, so a device that then takes four buffers at once has
  // rendered past the Stop's frame, which lands that much late.
  void ExpectWholeOnANewDevice(int startMs) {
    const Found found = FindRun(Stream(), 0, startMs);
    ASSERT_GE(found.streamFrame, 0);
    const DeviceScript& script = GetParam().script;
    EXPECT_GE(found.frames, kSampleRate - kToleranceFrames);
    EXPECT_LE(found.frames,
              kSampleRate + kToleranceFrames + std::max(script.burst - 2, 0) * script.bufferFrames);
  }

  ScopedVirtualAudio audio_;
  TMediaPlayer player_;
  NoteTimes notes_{};
};

TEST_P(NoteInvariant, PlayNoteSoundsItsWholeSecond) {
  PlayNote(player_, notes_[7]);
  ExpectWholeNotes({notes_[7]}, kSampleRate);
}

TEST_P(NoteInvariant, AQuizOfFiveNotesSoundsEveryOneWhole) {
  const std::vector<int> keys = {3, 14, 0, 9, 9};
  std::vector<int> starts;
  for (const int key : keys) {
    PlayNote(player_, notes_[key]);
    starts.push_back(notes_[key]);
  }
  ExpectWholeNotes(starts, kSampleRate);
}

// Listen to all: the pointer follows what the device takes, and the recording sounds from its
// start until the end sequence stops it, as long as it ran in wall time.
TEST_P(NoteInvariant, ListenToAllSoundsAsLongAsItRanAndThePointerFollowsTheDevice) {
  const VirtualAudioCapture& capture = audio_.Capture();
  player_.SetPosition(0);
  const std::int64_t playedMs = audio_.Clock().NowMs();
  player_.Play();
  struct Tick {
    int position;
    std::int64_t takenFrames;  // by the device, so far
  };
  std::vector<Tick> ticks;
  for (;;) {
    ASSERT_LT(ticks.size(), 400u) << "the mode never ended";
    audio_.Clock().RunFor(100);
    const int position = player_.Position();
    ticks.push_back({position, static_cast<std::int64_t>(capture.samples.size()) / kChannels});
    if (position >= notes_[14] && position <= notes_[15]) break;
  }
  Sleep(1000);
  player_.SetPosition(0);
  player_.Stop();
  // A device that started late reaches key 14 late: the recording may have ended by the Stop.
  const std::int64_t wallFrames =
      std::min(FramesInMs(audio_.Clock().NowMs()) - FramesInMs(playedMs), Recording().Frames());
  const Found run = FindRun(Stream(), 0, 0);
  ASSERT_GE(run.streamFrame, 0);
  EXPECT_NEAR(run.frames, wallFrames, kToleranceFrames);
  // The pointer may lead what the device has taken by the command delay, never by more.
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const std::int64_t taken = std::max<std::int64_t>(ticks[i].takenFrames - run.streamFrame, 0);
    EXPECT_LE(ticks[i].position, MsAtFrame(taken) + 60)
        << "the pointer ran ahead of the sound at tick " << i;
  }
}

TEST_P(NoteInvariant, StopListeningMidNoteStopsAsLongAfterThePlayAsItWasPressed) {
  player_.SetPosition(0);
  player_.Play();
  audio_.Clock().RunFor(5500);
  player_.SetPosition(0);
  player_.Stop();
  ExpectWholeNotes({0}, FramesInMs(5500));
}

TEST_P(NoteInvariant, TheFirstNoteAfterTheDeviceIsReopenedIsWhole) {
  PlayNote(player_, notes_[2]);
  audio_.LoseDevice();
  const int before = audio_.OutputCount();
  audio_.Clock().RunFor(600);
  ASSERT_EQ(audio_.OutputCount(), before) << "nothing polls for a device";
  PlayNote(player_, notes_[11]);
  ASSERT_EQ(audio_.OutputCount(), before + 1) << "the click opens a new device";
  ExpectWholeOnANewDevice(notes_[11]);
}

TEST_P(NoteInvariant, AfterTenQuietSecondsTheDeviceLetsGoAndComesBackWhole) {
  PlayNote(player_, notes_[4]);
  audio_.Clock().RunFor(TMediaPlayer::kIdleCloseMs - 500);
  EXPECT_TRUE(player_.HasDevice()) << "closed before ten seconds";
  audio_.Clock().RunFor(1000);
  EXPECT_FALSE(player_.HasDevice()) << "still holds a stream after ten quiet seconds";
  EXPECT_EQ(audio_.Clock().ActiveTimers(), 0) << "something still ticks while idle";
  // The user comes near: the device opens before the click, which then sounds whole.
  const int outputs = audio_.OutputCount();
  player_.Wake();
  EXPECT_TRUE(player_.HasDevice());
  EXPECT_EQ(audio_.OutputCount(), outputs + 1);
  EXPECT_EQ(audio_.Clock().ActiveTimers(), 1) << "the device is looked after again";
  audio_.Clock().RunFor(300);
  PlayNote(player_, notes_[12]);
  ExpectWholeNotes({notes_[12]}, kSampleRate);
  // Without a Wake, the click itself opens it and still sounds whole.
  audio_.Clock().RunFor(TMediaPlayer::kIdleCloseMs + 500);
  ASSERT_FALSE(player_.HasDevice());
  PlayNote(player_, notes_[1]);
  ExpectWholeOnANewDevice(notes_[1]);
}

INSTANTIATE_TEST_SUITE_P(Sound, NoteInvariant, testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that goes away mid-note: what it had taken was heard, the pointer stands still where
// the sound stopped, and the next click opens a new one, whose note is whole.
class LostMidNote : public testing::TestWithParam<bool> {};

TEST_P(LostMidNote, ThePointerStopsWithTheSoundAndTheNextNoteIsWhole) {
  const bool callbacksStop = GetParam();
  ScopedVirtualAudio audio;
  DeviceScript script;
  script.loseAtMs = 3000;
  script.lossStopsCallbacks = callbacksStop;
  audio.SetScript(script);
  TMediaPlayer player;
  player.SetFileName(EUMGAM_RECORDING);
  player.Open();
  audio.Clock().RunFor(500);
  player.SetPosition(0);
  player.Play();
  audio.Clock().RunFor(2500);  // the device goes now
  int previous = player.Position();
  audio.Clock().RunFor(300);
  if (callbacksStop) {
    // The device no longer takes frames: the pointer must not walk on over silent keys.
    audio.Clock().RunFor(700);
    EXPECT_LE(player.Position() - previous, 100);
    previous = player.Position();
    audio.Clock().RunFor(1000);
    EXPECT_EQ(player.Position(), previous);
  }
  player.Stop();
  audio.Clock().RunFor(1500);
  audio.SetScript({});
  NoteTimes notes{};
  FillNoteTable(notes);
  PlayNote(player, notes[5]);
  EXPECT_EQ(audio.OutputCount(), 2) << "the click opens a new device";
  audio.Clock().RunFor(500);
  const Found found = FindRun(audio.Capture().samples, 0, notes[5]);
  ASSERT_GE(found.streamFrame, 0);
  EXPECT_NEAR(found.frames, kSampleRate, kToleranceFrames);
}

INSTANTIATE_TEST_SUITE_P(Sound, LostMidNote, testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "CallbacksStop" : "CallbacksGoOn");
});

}  // namespace
