// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "AudioFormat.h"
#include "Exception.h"
#include "FadeRamp.h"
#include "Mp3Decoder.h"
#include "PlayNote.h"
#include "ScopedVirtualAudio.h"
#include "SoundPreparation.h"
#include "TMediaPlayer.h"
#include "TempFolder.h"

namespace {

using Samples = std::vector<std::int16_t>;

// ms milliseconds of the recording from fromMs, silence past its end.
Samples RecordingFrom(int fromMs, int ms) {
  // Decoded once, on the first call, and reused by the later ones.
  static const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  // Starts as all zeros, so whatever the copy below does not reach stays silent. One second is
  // 44100 frames, or 88200 interleaved samples.
  Samples out(static_cast<std::size_t>(FramesInMs(ms) * kChannels), 0);
  // Clamped to the sample count, so a start past the end gives a count of 0 instead of an unsigned
  // subtraction that wraps round.
  const auto begin = std::min<std::size_t>(FrameAtMs(fromMs) * kChannels, pcm.samples.size());
  const auto count = std::min(out.size(), pcm.samples.size() - begin);
  std::copy_n(pcm.samples.begin() + static_cast<std::ptrdiff_t>(begin), count, out.begin());
  return out;
}

// A device takes the frames a command governs a couple of buffers after the command: by this
// many ms later it has surely taken them.
constexpr int kSettleMs = 50;

// Member order matters: folder_ sets TMPDIR before SetUp prepares the sound, and player_, declared
// last, is destroyed first, while the audio and the folder still exist.
class PlayNoteTest : public testing::Test {
 protected:
  void SetUp() override { PrepareSound(player_); }

  TempFolder folder_{TempFolder::kAsTmpdir};
  ScopedVirtualAudio audio_;
  TMediaPlayer player_;
};

TEST_F(PlayNoteTest, PlaysExactlyOneSecondOfTheRecordingFromTheStart) {
  for (const int startMs : {480, 8950, 17420}) {
    SCOPED_TRACE(startMs);
    const std::int64_t before = audio_.Clock().NowMs();
    PlayNote(player_, startMs);
    EXPECT_EQ(audio_.Clock().NowMs(), before + 1000);
    EXPECT_FALSE(player_.Playing());
    EXPECT_EQ(player_.Position(), startMs + 1000);
    // The clock has to pass the end of both windows compared below, the note's second and the 300
    // ms of silence after it, before the capture holds them.
    audio_.Clock().RunFor(300 + kSettleMs);
    EXPECT_EQ(audio_.CapturedBetween(before, before + 1000), RecordingFrom(startMs, 1000));
    EXPECT_EQ(audio_.CapturedBetween(before + 1000, before + 1300),
              Samples(FramesInMs(300) * 2, 0));
  }
}

TEST_F(PlayNoteTest, TwoNotesInARowAreTwoSeparateNotesWhateverTheFirstLeft) {
  // Only 200 ms of recording remain from here, so the expected second is 200 ms of sound and 800
  // ms of zeros.
  const int nearEnd = player_.Length() - 200;
  struct Case {
    int firstMs, secondMs;
  };
  for (const Case& c : {Case{17420, 480}, Case{480, 1690}, Case{6530, 6530}, Case{nearEnd, 1690},
                        Case{nearEnd, nearEnd}}) {
    SCOPED_TRACE(testing::Message() << c.firstMs << " then " << c.secondMs);
    const std::int64_t before = audio_.Clock().NowMs();
    PlayNote(player_, c.firstMs);
    PlayNote(player_, c.secondMs);
    // Time is added only after both notes, so the second one starts at before + 1000 with no pause
    // that could hide a leftover of the first.
    audio_.Clock().RunFor(kSettleMs);
    EXPECT_EQ(audio_.CapturedBetween(before, before + 1000), RecordingFrom(c.firstMs, 1000));
    EXPECT_EQ(audio_.CapturedBetween(before + 1000, before + 2000),
              RecordingFrom(c.secondMs, 1000));
  }
}

// From the middle of one key's note to the middle of the next's: the stop cuts into sound, so
// where the fade-out starts shows the Stop landed exactly 44100 frames after the Play.
TEST_F(PlayNoteTest, LastsExactlyASecondOfFramesBetweenItsPlayAndItsStop) {
  static const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  const FadeRamp::Recording recording{pcm.samples.data(), pcm.Frames()};
  constexpr int kStartMs = 980;
  audio_.Clock().RunFor(3);  // not at a buffer boundary
  const std::int64_t before = audio_.Clock().NowMs();
  PlayNote(player_, kStartMs);
  audio_.Clock().RunFor(100);
  const std::int64_t played = audio_.CommandFrameAt(before);
  const std::int64_t stopped = audio_.CommandFrameAt(before + 1000);
  ASSERT_EQ(stopped - played, kSampleRate);

  FadeRamp fade;
  // The expected fade comes from FadeRamp itself, stopped where the note is cut: 980 ms is frame
  // 43218, and 44100 more gives 87318, at 1980 ms.
  fade.Stop(recording, FrameAtMs(kStartMs) + kSampleRate);
  Samples fadeOut(FadeRamp::kFrames * kChannels, 0);
  fade.MixFadeOut(fadeOut.data(), FadeRamp::kFrames, recording);
  // An all-zero fade would match plain silence, and the comparison below would prove nothing about
  // where the Stop landed.
  ASSERT_NE(fadeOut, Samples(fadeOut.size(), 0)) << "a stop that cuts nothing";
  const Samples& all = audio_.Captured();
  const auto at = [&](std::int64_t frame) {
    return all.begin() + static_cast<std::ptrdiff_t>(frame * kChannels);
  };
  // Three adjoining stretches are checked: the 500 ms up to the Stop are the recording from 1480
  // ms unaltered, then comes the fade, then zeros until 50 ms after the Stop.
  EXPECT_EQ(Samples(at(stopped - FramesInMs(500)), at(stopped)),
            RecordingFrom(kStartMs + 500, 500));
  EXPECT_EQ(Samples(at(stopped), at(stopped + FadeRamp::kFrames)), fadeOut);
  EXPECT_EQ(Samples(at(stopped + FadeRamp::kFrames), at(stopped + FramesInMs(50))),
            Samples(static_cast<std::size_t>(FramesInMs(50) - FadeRamp::kFrames) * kChannels, 0));
}

TEST(PlayNote, OnAPlayerThatIsNotOpenRaisesBeforeWaiting) {
  ScopedVirtualAudio audio;
  TMediaPlayer player;
  EXPECT_THAT([&] { PlayNote(player, 480); },
              testing::ThrowsMessage<EMCIDeviceError>("No MCI device open"));
  // PlayNote waits on this clock, so a reading still at 0 shows the error came before the wait.
  EXPECT_EQ(audio.Clock().NowMs(), 0);
}

}  // namespace
