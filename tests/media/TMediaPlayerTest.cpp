// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "AudioFormat.h"
#include "Exception.h"
#include "FadeRamp.h"
#include "FrameClock.h"
#include "Mp3Decoder.h"
#include "ScopedVirtualAudio.h"
#include "TMediaPlayer.h"
#include "TempFolder.h"
#include "VirtualAudioOutput.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::ThrowsMessage;

using Samples = std::vector<std::int16_t>;

const PcmAudio& Recording() {
  static const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  return pcm;
}

// `ms` milliseconds of the recording from `fromMs`, as the player starts it: at the first frame
// at or after fromMs.
Samples RecordingFrom(int fromMs, int ms) {
  const Samples& all = Recording().samples;
  const auto begin = std::min<std::size_t>(FrameAtMs(fromMs) * kChannels, all.size());
  const auto end = std::min<std::size_t>(begin + FramesInMs(ms) * kChannels, all.size());
  return Samples(all.begin() + begin, all.begin() + end);
}

bool AllSilent(const Samples& samples) {
  return std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; });
}

constexpr auto kRamp = static_cast<std::size_t>(FadeRamp::kFrames);

Samples Head(const Samples& s, std::size_t frames) {
  return Samples(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(frames * kChannels));
}
Samples Tail(const Samples& s, std::size_t frames) {
  return Samples(s.begin() + static_cast<std::ptrdiff_t>(frames * kChannels), s.end());
}

// The largest jump between neighbouring samples of a channel, the frame `before` included.
int LargestStep(const Samples& s, std::int16_t beforeLeft = 0, std::int16_t beforeRight = 0) {
  int largest = 0;
  std::int16_t previous[kChannels] = {beforeLeft, beforeRight};
  for (std::size_t i = 0; i < s.size(); ++i) {
    largest = std::max(largest, std::abs(s[i] - previous[i % kChannels]));
    previous[i % kChannels] = s[i];
  }
  return largest;
}

int Peak(const Samples& s) {
  int peak = 0;
  for (const std::int16_t v : s) peak = std::max(peak, std::abs(int{v}));
  return peak;
}

// What a fade over `faded` (the recording under the ramp) may add to its own steps: the
// gain moves by at most pi / 2 / (ramp + 1) a frame; one more for rounding.
int RampStepBound(const Samples& faded) {
  return LargestStep(faded, faded[0], faded[1]) +
         static_cast<int>(Peak(faded) * std::numbers::pi / 2 / (FadeRamp::kFrames + 1)) + 1;
}

// True when every sample of heard lies between 0 and the recording's sample at that place.
bool WithinRecording(const Samples& heard, const Samples& recording) {
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (std::abs(int{heard[i]}) > std::abs(int{recording[i]}) ||
        (heard[i] != 0 && (heard[i] < 0) != (recording[i] < 0))) {
      return false;
    }
  }
  return true;
}

// A device takes the frames a command governs a couple of buffers after the command: by this
// many ms later it has surely taken them.
constexpr int kSettleMs = 50;

class PlayerTest : public testing::Test {
 protected:
  // A stretch of the commands' time line, in clock ms.
  struct Window {
    std::int64_t from;
    std::int64_t to;
  };

  void SetUp() override {
    player_.SetFileName(EUMGAM_RECORDING);
    player_.Open();
  }
  // Lets `ms` milliseconds of virtual time pass, idle.
  Window Listen(int ms) {
    const std::int64_t from = audio_.Clock().NowMs();
    audio_.Clock().RunFor(ms);
    return {from, from + ms};
  }
  // What the commands issued over `window` sounded like, once the device has taken it. A stopped
  // player is left to run on here; a playing one must have been already, as running on here
  // would move the test's next command.
  Samples Heard(Window window) {
    const std::int64_t settled = window.to + kSettleMs;
    if (audio_.Clock().NowMs() < settled) {
      if (player_.Playing()) {
        ADD_FAILURE() << "looked at a window before the clock ran on past it";
        return {};
      }
      audio_.Clock().RunFor(settled - audio_.Clock().NowMs());
    }
    EXPECT_GE(audio_.Captured().size(),
              static_cast<std::size_t>(audio_.CommandFrameAt(window.to) * kChannels))
        << "the device has not taken the whole window";
    return audio_.CapturedBetween(window.from, window.to);
  }

  ScopedVirtualAudio audio_;
  TMediaPlayer player_;
};

TEST_F(PlayerTest, OpensStoppedAtZeroWithTheRecordingsLength) {
  EXPECT_TRUE(player_.IsOpen());
  EXPECT_EQ(player_.Position(), 0);
  EXPECT_EQ(player_.Length(), Recording().LengthMs());
  EXPECT_GT(player_.Length(), 18630);
  EXPECT_FALSE(player_.AutoOpen());
  EXPECT_EQ(player_.DeviceType(), dtAutoSelect);
  EXPECT_TRUE(AllSilent(Heard(Listen(500))));
  EXPECT_EQ(player_.Position(), 0);
}

TEST_F(PlayerTest, SeekSetsThePositionExactlyAndClampsToTheRecording) {
  const int length = player_.Length();
  struct Case {
    int seekMs;
    int expectedMs;
    bool outOfRange;
  };
  for (const Case& c :
       {Case{0, 0, false}, Case{1, 1, false}, Case{479, 479, false}, Case{480, 480, false},
        Case{1693, 1693, false}, Case{17420, 17420, false}, Case{length - 1, length - 1, false},
        Case{length, length, false}, Case{-1, 0, true}, Case{length + 1, length, true},
        Case{1000000, length, true}}) {
    SCOPED_TRACE(c.seekMs);
    player_.SetPosition(c.seekMs);
    EXPECT_EQ(player_.Position(), c.expectedMs);
    EXPECT_EQ(player_.Error().empty(), !c.outOfRange);
  }
}

TEST_F(PlayerTest, PlayFromSilenceRendersTheRecordingSampleForSample) {
  // The lead-in, key starts (each attack comes a few ms later), a gap between notes.
  for (const int startMs : {0, 480, 2800, 4110, 17420}) {
    SCOPED_TRACE(startMs);
    player_.SetPosition(startMs);
    player_.Play();
    const Window note = Listen(1000);
    EXPECT_EQ(player_.Position(), startMs + 1000);
    player_.Stop();
    EXPECT_EQ(Heard(note), RecordingFrom(startMs, 1000));
  }
}

TEST_F(PlayerTest, PlayMidNoteFadesInThenRendersTheRecordingSampleForSample) {
  // Into a note's attack, its loudest part, its decay.
  for (const int startMs : {530, 6540, 6830, 13400}) {
    SCOPED_TRACE(startMs);
    player_.SetPosition(startMs);
    player_.Play();
    const Window note = Listen(200);
    player_.Stop();
    const Samples heard = Heard(note);
    const Samples recording = RecordingFrom(startMs, 200);
    // Without the ramp the first sample would jump from silence to the recording's.
    const int cut = std::max(std::abs(recording[0]), std::abs(recording[1]));
    const int bound = RampStepBound(Head(recording, kRamp));
    EXPECT_GT(cut, bound) << "a start that a cut would not betray";
    EXPECT_LE(LargestStep(Head(heard, kRamp)), bound);
    EXPECT_TRUE(WithinRecording(Head(heard, kRamp), Head(recording, kRamp)));
    EXPECT_EQ(Tail(heard, kRamp), Tail(recording, kRamp));
  }
}

// The same note from a device's start, the clock moved on in different steps: each callback runs
// at its own due time however the steps fall, so the runs match callback for callback, and the
// device stays the same buffer ahead of the sample clock throughout.
TEST_F(PlayerTest, VirtualOutputFollowsTheClockInAnyStepsWithoutDrift) {
  constexpr std::int64_t kBuffer = DeviceScript{}.bufferFrames;
  const std::int64_t ahead = DeviceScript{}.aheadBuffers * kBuffer;
  // (ns after the device's start, first frame) of each callback.
  using Callbacks = std::vector<std::pair<std::int64_t, std::int64_t>>;
  const std::vector<int> uneven = {1, 3, 7, 10, 11, 13, 22, 33, 100, 1};
  const std::vector<std::vector<int>> runs = {uneven, std::vector<int>(201, 1), {201}};
  Callbacks first;
  Samples firstSamples;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    SCOPED_TRACE(run);
    // A fresh device, the note started as the first one was.
    if (run > 0) player_.Open();
    ASSERT_EQ(audio_.OutputCount(), static_cast<int>(run) + 1);
    const std::int64_t from = audio_.Clock().NowMs();
    ASSERT_EQ(from, audio_.CaptureStartMs());
    player_.SetPosition(2900);
    player_.Play();
    int elapsed = 0;
    for (const int step : runs[run]) {
      audio_.Clock().Sleep(step);
      elapsed += step;
    }
    ASSERT_EQ(elapsed, 201);
    // 201 ms hold 8864.1 frames: the device has played 8864 of them, a hair short of 3101 ms.
    EXPECT_EQ(player_.Position(), 2900 + elapsed - 1);
    audio_.Clock().Sleep(kSettleMs);
    EXPECT_EQ(Heard({from, from + elapsed}), RecordingFrom(2900, elapsed));

    Callbacks callbacks;
    for (const VirtualAudioCapture::Callback& c : audio_.Capture().callbacks) {
      callbacks.emplace_back(c.timeNs - from * 1'000'000, c.firstFrame);
    }
    ASSERT_FALSE(callbacks.empty());
    if (run == 0) {
      // The first buffers asked for at the start, then each one `ahead` of its frame's time,
      // up to the one due now.
      for (std::size_t n = 0; n < callbacks.size(); ++n) {
        SCOPED_TRACE(n);
        const auto [timeNs, firstFrame] = callbacks[n];
        EXPECT_EQ(firstFrame, static_cast<std::int64_t>(n) * kBuffer);
        EXPECT_EQ(FrameClock::FrameOfTime(timeNs), std::max<std::int64_t>(firstFrame - ahead, 0));
      }
      EXPECT_EQ(callbacks.back().second,
                FramesInMs(elapsed + kSettleMs) / kBuffer * kBuffer + ahead);
      first = callbacks;
      firstSamples = audio_.Captured();
    } else {
      EXPECT_EQ(callbacks, first);
      EXPECT_EQ(audio_.Captured(), firstSamples);
    }
  }
}

// Every command takes effect one buffer after its own frame, wherever in the device's period it
// was issued. Taking effect at the next callback instead would start each of these at a buffer
// boundary and cut it at another, so the sound would start late by whatever was left of the
// period, and last what the periods made of half a second.
TEST_F(PlayerTest, CommandsTakeEffectOneBufferAfterTheirFrameWhereverInThePeriod) {
  constexpr std::int64_t kBuffer = DeviceScript{}.bufferFrames;
  const std::int64_t period = kBuffer * 1000 / kSampleRate;
  ASSERT_GE(period, 4) << "too short a period to issue commands inside it";
  const std::int64_t start = audio_.CaptureStartMs();
  const auto frameNow = [&] { return FramesInMs(audio_.Clock().NowMs()) - FramesInMs(start); };
  // The device takes each buffer this long before it plays it: the frame it takes at a moment
  // is that far on from the moment's own.
  const std::int64_t ahead = DeviceScript{}.aheadBuffers * kBuffer;
  for (const std::int64_t phase : {std::int64_t{0}, std::int64_t{1}, period / 2, period - 1}) {
    SCOPED_TRACE(phase);
    // To the first ms of a period, then `phase` ms into it.
    const std::int64_t boundary = (frameNow() / kBuffer + 2) * kBuffer;
    while (frameNow() < boundary) audio_.Clock().RunFor(1);
    audio_.Clock().RunFor(static_cast<int>(phase));
    const std::int64_t first = frameNow() + ahead + kBuffer;
    player_.SetPosition(480);
    player_.Play();
    EXPECT_EQ(player_.Position(), 480);
    audio_.Clock().RunFor(500);
    player_.Stop();
    EXPECT_EQ(player_.Position(), 980);
    audio_.Clock().RunFor(100);

    const Samples& all = audio_.Captured();
    const auto span = [&](std::int64_t from, std::int64_t frames) {
      const auto begin = all.begin() + static_cast<std::ptrdiff_t>(from * kChannels);
      return Samples(begin, begin + static_cast<std::ptrdiff_t>(frames * kChannels));
    };
    const std::int64_t stop = first + FramesInMs(500);
    // Mid-note, the stop fades the recording out from exactly where the half second ended.
    FadeRamp fade;
    const FadeRamp::Recording recording{Recording().samples.data(), Recording().Frames()};
    fade.Stop(recording, FrameAtMs(480) + FramesInMs(500));
    Samples fadeOut(kRamp * kChannels, 0);
    fade.MixFadeOut(fadeOut.data(), kRamp, recording);
    ASSERT_NE(fadeOut, Samples(kRamp * kChannels, 0)) << "a stop that cuts nothing";
    EXPECT_TRUE(AllSilent(span(first - kBuffer, kBuffer)));
    EXPECT_EQ(span(first, stop - first), RecordingFrom(480, 500));
    EXPECT_EQ(span(stop, kRamp), fadeOut);
    EXPECT_TRUE(AllSilent(span(stop + kRamp, 2 * kBuffer)));
  }
}

// More commands within one buffer than the player queues: the oldest take effect early, and
// what the last ones say is still what is heard.
TEST_F(PlayerTest, ABurstOfCommandsWithinOneBufferEndsAsTheLastOnesSay) {
  for (int i = 0; i < 300; ++i) {
    player_.SetPosition(6000 + i);
    if (i % 3 == 0) player_.Play();
    if (i % 3 == 1) player_.Stop();
  }
  player_.Play();
  EXPECT_EQ(player_.Position(), 6299);
  const Window window = Listen(300);
  EXPECT_EQ(player_.Position(), 6599);
  audio_.Clock().RunFor(kSettleMs);
  EXPECT_EQ(Tail(Heard(window), kRamp), Tail(RecordingFrom(6299, 300), kRamp));
}

TEST_F(PlayerTest, PlayRunsToTheEndAndStaysThereSilent) {
  const int length = player_.Length();
  player_.SetPosition(length - 300);
  player_.Play();
  const Window toEnd = Listen(1000);
  EXPECT_EQ(player_.Position(), length);
  const Window atEnd = Listen(500);
  EXPECT_EQ(player_.Position(), length);
  // Play at the end does nothing either.
  player_.Play();
  const Window playedAtEnd = Listen(200);
  EXPECT_EQ(player_.Position(), length);
  audio_.Clock().RunFor(kSettleMs);

  const Samples heard = Heard(toEnd);
  const Samples tail = RecordingFrom(length - 300, 1000);
  ASSERT_LT(tail.size(), heard.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), heard.begin()));
  EXPECT_TRUE(
      AllSilent(Samples(heard.begin() + static_cast<std::ptrdiff_t>(tail.size()), heard.end())));
  EXPECT_TRUE(AllSilent(Heard(atEnd)));
  EXPECT_TRUE(AllSilent(Heard(playedAtEnd)));
}

// Played to its end and left "playing" (as listen-to-all leaves it), the player is silent: ten
// seconds after the sound ended the device goes idle, while a note still sounding keeps it.
TEST_F(PlayerTest, PlayedToItsEndTheDeviceGoesIdleTenSecondsAfterTheSoundEnded) {
  const int length = player_.Length();
  player_.SetPosition(length - 3000);
  player_.Play();
  audio_.Clock().RunFor(TMediaPlayer::kIdleCloseMs - 1000);
  EXPECT_TRUE(player_.HasDevice()) << "idle while sounding";
  audio_.Clock().RunFor(2500);
  EXPECT_TRUE(player_.HasDevice()) << "idle before ten quiet seconds";
  // The end, what the device holds after it, and ten seconds: 13.25 s after the Play.
  audio_.Clock().RunFor(2000);
  EXPECT_FALSE(player_.HasDevice()) << "still awake ten seconds after the end";
}

TEST_F(PlayerTest, StopMidNoteFadesOutWithinTheRampAndKeepsThePosition) {
  player_.SetPosition(6530);
  player_.Play();
  const Window playing = Listen(300);
  player_.Stop();
  EXPECT_FALSE(player_.Playing());
  EXPECT_EQ(player_.Position(), 6830);
  const Window stopped = Listen(700);
  EXPECT_EQ(player_.Position(), 6830);
  // A stopped player resumes from where it stopped.
  player_.Play();
  const Window resuming = Listen(100);
  audio_.Clock().RunFor(kSettleMs);
  const Samples played = Heard(playing), after = Heard(stopped), resumed = Heard(resuming);

  // The recording runs on from the stop for the ramp, fading, then silence.
  const Samples next = RecordingFrom(6830, 700);
  const std::int16_t lastLeft = played[played.size() - 2], lastRight = played.back();
  const int cut = std::max(std::abs(lastLeft), std::abs(lastRight));
  const int bound = RampStepBound(Head(next, kRamp));
  EXPECT_GT(cut, bound) << "a stop that a cut would not betray";
  EXPECT_LE(LargestStep(Head(after, kRamp + 1), lastLeft, lastRight), bound);
  EXPECT_TRUE(WithinRecording(Head(after, kRamp), Head(next, kRamp)));
  EXPECT_TRUE(AllSilent(Tail(after, kRamp)));

  // It resumed fading in again.
  EXPECT_LE(LargestStep(Head(resumed, kRamp)), bound);
  EXPECT_EQ(Tail(resumed, kRamp), Tail(RecordingFrom(6830, 100), kRamp));
}

TEST_F(PlayerTest, StopOnSilenceAddsNothingAndAStopDuringTheFadeInStaysQuiet) {
  // A note's second ends in silence: the stop adds no sound of its own.
  player_.SetPosition(8950);
  player_.Play();
  const Window note = Listen(1000);
  player_.Stop();
  const Window afterNote = Listen(100);
  EXPECT_EQ(Heard(note), RecordingFrom(8950, 1000));

  // Stopped 2 ms into a fade-in, the fade-out starts from where the fade-in had got.
  player_.SetPosition(6830);
  player_.Play();
  const Window fadingIn = Listen(2);
  player_.Stop();
  const Window fadingOut = Listen(50);
  EXPECT_TRUE(AllSilent(Heard(afterNote)));
  const Samples heard = Heard(fadingIn);
  const Samples after = Heard(fadingOut);
  const Samples recording = RecordingFrom(6830, 2 + 50);
  const int bound = RampStepBound(Head(recording, 2 * kRamp));
  EXPECT_LE(LargestStep(heard), bound);
  EXPECT_LE(LargestStep(after, heard[heard.size() - 2], heard.back()), bound);
  // 2 ms into the fade-in the gain is about a third; a stop that jumped back to full level
  // would pass half of what the recording holds there.
  EXPECT_LE(Peak(Head(after, kRamp)),
            Peak(Head(Tail(recording, heard.size() / kChannels), kRamp)) / 2);
  EXPECT_TRUE(AllSilent(Tail(after, kRamp)));
}

TEST_F(PlayerTest, ASeekToSilenceThenAStopStillFadesOutTheNoteLeftBehind) {
  // What the listen-to-all button does when it is pressed mid-note.
  player_.SetPosition(6530);
  player_.Play();
  const Window playing = Listen(300);
  player_.SetPosition(0);
  player_.Stop();
  EXPECT_EQ(player_.Position(), 0);
  const Window stopped = Listen(100);
  const Samples played = Heard(playing), after = Heard(stopped);
  const Samples leftBehind = RecordingFrom(6830, 10);
  const std::int16_t lastLeft = played[played.size() - 2], lastRight = played.back();
  EXPECT_LE(LargestStep(Head(after, kRamp + 1), lastLeft, lastRight),
            RampStepBound(Head(leftBehind, kRamp)));
  EXPECT_TRUE(WithinRecording(Head(after, kRamp), Head(leftBehind, kRamp)));
  EXPECT_TRUE(AllSilent(Tail(after, kRamp)));
}

TEST_F(PlayerTest, SeekWhilePlayingGoesOnFromTheNewPositionCrossfaded) {
  player_.SetPosition(480);
  player_.Play();
  const Window before = Listen(250);
  player_.SetPosition(12500);
  EXPECT_EQ(player_.Position(), 12500);
  const Window after = Listen(500);
  audio_.Clock().RunFor(kSettleMs);
  const Samples played = Heard(before), heard = Heard(after);
  const Samples recording = RecordingFrom(12500, 500);
  EXPECT_EQ(Tail(heard, kRamp), Tail(recording, kRamp));

  // The note left behind fades out over the new position's first frames.
  const Samples leftBehind = RecordingFrom(730, 10);
  Samples left(kRamp * kChannels);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<std::int16_t>(heard[i] - recording[i]);
  }
  EXPECT_TRUE(WithinRecording(left, Head(leftBehind, kRamp)));
  const std::int16_t lastLeft = played[played.size() - 2], lastRight = played.back();
  const int bound = RampStepBound(Head(leftBehind, kRamp)) + LargestStep(Head(recording, kRamp));
  EXPECT_GT(std::abs(lastLeft - recording[0]), bound) << "a jump that a cut would not betray";
  EXPECT_LE(LargestStep(Head(heard, kRamp), lastLeft, lastRight), bound);
}

// The sound server went away and came back: the next Play opens a new device, whether the
// loss came between notes or while one sounded; it plays from the position asked for, and a
// healthy device is never replaced.
TEST_F(PlayerTest, AfterTheDeviceIsLostTheNextPlayReopensAndPlaysFromThePosition) {
  for (const bool lostWhilePlaying : {false, true}) {
    SCOPED_TRACE(lostWhilePlaying ? "lost while playing" : "lost between notes");
    const int outputs = audio_.OutputCount();
    player_.SetPosition(480);
    player_.Play();
    Listen(300);
    if (!lostWhilePlaying) player_.Stop();
    Listen(10);
    audio_.LoseDevice();
    const int lostAt = player_.Position();
    Listen(400);
    // As with SDL, a lost device goes on pulling at its pace, unheard.
    EXPECT_EQ(player_.Position(), lostWhilePlaying ? lostAt + 400 : lostAt);
    EXPECT_EQ(audio_.OutputCount(), outputs);
    EXPECT_TRUE(player_.HasDevice());

    player_.SetPosition(2800);
    player_.Play();
    EXPECT_EQ(player_.Error(), "");
    EXPECT_EQ(audio_.OutputCount(), outputs + 1);
    const Window note = Listen(1000);
    player_.Stop();
    EXPECT_EQ(Heard(note), RecordingFrom(2800, 1000));
    // The new device was silent from its start to the click: nothing left of the lost one's note.
    EXPECT_TRUE(AllSilent(
        Head(audio_.Captured(), static_cast<std::size_t>(audio_.CommandFrameAt(note.from)))));
    player_.SetPosition(17420);
    player_.Play();
    const Window next = Listen(500);
    player_.Stop();
    EXPECT_EQ(Heard(next), RecordingFrom(17420, 500));
    EXPECT_EQ(audio_.OutputCount(), outputs + 1);
  }
}

// A device that was lost, and no new one opens.
TEST_F(PlayerTest, WhenNoDeviceReopensPlayRaisesWhyAndTheNextPlayTriesAgain) {
  const std::string why = "Cannot open an audio device (driver pulseaudio: Connection refused)";
  for (int loss = 0; loss < 2; ++loss) {
    SCOPED_TRACE(loss);
    const int outputs = audio_.OutputCount();
    audio_.LoseDevice();
    audio_.FailOutputs(why);
    player_.SetPosition(4110);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_THAT([&] { player_.Play(); }, ThrowsMessage<EMCIDeviceError>(why));
      EXPECT_EQ(player_.Error(), why);
      EXPECT_FALSE(player_.Playing());
      audio_.Clock().RunFor(500);
      EXPECT_EQ(player_.Position(), 4110);
      // Without a device the player still seeks and stops, and stays open.
      EXPECT_NO_THROW(player_.Stop());
      EXPECT_EQ(player_.Error(), "");
      EXPECT_NO_THROW(player_.SetPosition(4110));
      EXPECT_TRUE(player_.IsOpen());
      EXPECT_FALSE(player_.HasDevice());
    }
    EXPECT_EQ(audio_.OutputCount(), outputs);

    audio_.FailOutputs("");
    EXPECT_NO_THROW(player_.Play());
    EXPECT_EQ(player_.Error(), "");
    EXPECT_TRUE(player_.Playing());
    EXPECT_EQ(audio_.OutputCount(), outputs + 1);
    const Window note = Listen(1000);
    player_.Stop();
    EXPECT_EQ(Heard(note), RecordingFrom(4110, 1000));
  }
  player_.Close();
  EXPECT_FALSE(player_.IsOpen());
}

TEST(PlayerNotOpen, SeekPlayAndStopRaiseButPositionDoesNot) {
  ScopedVirtualAudio audio;
  TMediaPlayer player;
  auto expectNotOpen = [&player] {
    for (const auto& command : std::vector<std::function<void()>>{
             [&] { player.SetPosition(480); }, [&] { player.Play(); }, [&] { player.Stop(); }}) {
      EXPECT_THAT(command, ThrowsMessage<EMCIDeviceError>("No MCI device open"));
    }
  };
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(player.Position(), 0);
  expectNotOpen();

  // Once closed again the position keeps its last value.
  player.SetFileName(EUMGAM_RECORDING);
  player.Open();
  player.SetPosition(5320);
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(player.Position(), 5320);
  expectNotOpen();
}

TEST(PlayerOpen, FailsWithAReadableTextAndLeavesThePlayerClosed) {
  ScopedVirtualAudio audio;
  TempFolder folder;
  struct Case {
    std::string what;
    std::string fileName;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an MP3 under another extension", folder.Copy(EUMGAM_RECORDING, "PianoSound.wav"),
       "no sound decoder for files of type '.wav'"},
      {"no extension", folder.Copy(EUMGAM_RECORDING, "PianoSound"),
       "no sound decoder for files without an extension"},
      {"a missing file", folder.Missing("gone.mp3"), "No such file or directory"},
      {"a folder", folder.Missing(""), "no sound decoder"},
      {"text", folder.File("text.mp3", "This is not a recording.\n"), "no MPEG audio"},
      {"an empty file", folder.File("empty.mp3", ""), "no MPEG audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMediaPlayer player;
    player.SetFileName(c.fileName);
    EXPECT_THAT([&] { player.Open(); },
                ThrowsMessage<EMCIDeviceError>(AllOf(HasSubstr(c.message), HasSubstr(c.fileName))));
    EXPECT_FALSE(player.IsOpen());
    EXPECT_THROW(player.Play(), EMCIDeviceError);
  }
  EXPECT_EQ(audio.OutputCount(), 0);
}

TEST(PlayerOpen, ChoosesTheDecoderByExtensionIgnoringCase) {
  ScopedVirtualAudio audio;
  TempFolder folder;
  TMediaPlayer player;
  player.SetFileName(folder.Copy(EUMGAM_RECORDING, "PIANO.Mp3"));
  player.Open();
  EXPECT_EQ(player.Length(), Recording().LengthMs());
}

TEST(PlayerOpen, RefusesAnyDeviceTypeButAutoSelect) {
  ScopedVirtualAudio audio;
  TMediaPlayer player;
  player.SetFileName(EUMGAM_RECORDING);
  player.SetDeviceType(dtWaveAudio);
  EXPECT_THROW(player.Open(), EMCIDeviceError);
  EXPECT_FALSE(player.IsOpen());
}

TEST(PlayerOpen, WithoutAnAudioOutputRaisesItsErrorAndStaysClosed) {
  ScopedVirtualAudio audio;
  audio.FailOutputs("No audio device here");
  TMediaPlayer player;
  player.SetFileName(EUMGAM_RECORDING);
  EXPECT_THAT([&] { player.Open(); }, ThrowsMessage<EMCIDeviceError>("No audio device here"));
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(player.Length(), 0);

  // The same player opens once a device is there, and a second Open replaces the first.
  audio.FailOutputs("");
  player.Open();
  player.Open();
  EXPECT_EQ(audio.OutputCount(), 2);
  player.SetPosition(480);
  player.Play();
  audio.Clock().RunFor(100);
  EXPECT_EQ(player.Position(), 580);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Opens the recording with the address space limited to what is in use plus headroom bytes;
// exits 0 when Open raised EMCIDeviceError (its text on stderr) and left the player closed.
[[noreturn]] void OpenWithAddressSpaceLeft(std::size_t headroom) {
  ScopedVirtualAudio audio;
  TMediaPlayer player;
  player.SetFileName(EUMGAM_RECORDING);
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{used + headroom, used + headroom};
  setrlimit(RLIMIT_AS, &limit);
  try {
    player.Open();
  } catch (const EMCIDeviceError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(player.IsOpen() ? 3 : 0);
  } catch (...) {
    std::_Exit(2);
  }
  std::_Exit(1);
}

// In a child process whose address space has room for the decoded recording but not for the
// stack of one more thread, Open cannot start its decoding thread.
TEST(PlayerOpen, WithoutRoomForTheDecodingThreadRaisesADeviceError) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs the address space";
  pthread_attr_t attr;
  std::size_t stack = 0;
  pthread_getattr_default_np(&attr);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  const std::size_t headroom = Recording().samples.size() * sizeof(std::int16_t) + (1 << 20);
  if (stack <= headroom + (1 << 20)) GTEST_SKIP() << "thread stacks are too small to tell apart";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OpenWithAddressSpaceLeft(headroom), testing::ExitedWithCode(0),
              "Cannot open '.*PianoSound.mp3': no thread to decode it on");
}

}  // namespace
