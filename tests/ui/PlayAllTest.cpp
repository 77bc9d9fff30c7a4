// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "KeyDraw.h"
#include "TButton.h"
#include "TEdit.h"
#include "TTimer.h"
#include "WindowFixture.h"

namespace {

// Exercises the listen-to-all mode, in which Button3 starts a recording and Timer1 moves the
// pointer, Image2, over the key that sounds. The tests click, move the clock forward with RunFor,
// and compare the pointer, the mode and the captured sound. The caption, Quiz.PlayAllActive and
// the timer's interval belong together, and Running and Off check them as one state. The mode ends
// by a second press or about a second after the pointer reaches the top key; other sound started
// meanwhile can leave it on but stalled.
const std::string kListenToAll = "전부듣기";
const std::string kStopListening = "그만듣기";

class PlayAll : public WindowTest {
 protected:
  // Does not ask whether the player plays, so that a stalled mode also counts as running.
  bool Running() const {
    return Quiz.PlayAllActive == 1 && Form1->Button3->Caption() == kStopListening &&
           Form1->Timer1->Interval() == 100;
  }
  bool Off() const {
    return Quiz.PlayAllActive == 0 && Form1->Button3->Caption() == kListenToAll &&
           Form1->Timer1->Interval() == 0 && !Form1->Timer1->Ticking();
  }
  // Runs the event loop in 10 ms steps until the caption reads "전부듣기" again.
  std::int64_t RunUntilOff(std::int64_t limitMs) {
    const std::int64_t start = Now();
    // The limit keeps a mode that never ends from hanging the test. With 5000 the result would
    // then be at least 5000, which breaks the caller's upper bound of 1110.
    while (Form1->Button3->Caption() != kListenToAll && Now() - start < limitMs) {
      audio_.Clock().RunFor(10);
    }
    return Now() - start;
  }
};

TEST_F(PlayAll, ThePointerFollowsTheWholeRecordingAndTheModeEndsByItself) {
  const std::int64_t press = Now();
  Form1->Button3->click();
  EXPECT_TRUE(Running());

  std::array<std::int64_t, 15> reached{};
  // The mark -1 means not reached yet. It lets only the first sighting be stored, and a key that
  // is never reached fails the lower bound below.
  reached.fill(-1);
  while (Form1->Button3->Caption() == kStopListening && Now() - press < 25000) {
    audio_.Clock().RunFor(10);
    const int left = Form1->Image2->Left();
    if (Now() - press < 480) {
      EXPECT_EQ(left, 8) << "the pointer keeps its place in the lead-in";
    }
    for (int key = 0; key < 15; ++key) {
      // Keys are 25 pixels apart and the pointer stands 9 pixels into its key: key 1 gives 34, key
      // 14 gives 359.
      if (left == 25 * key + 9 && reached[key] < 0) reached[key] = Now() - press;
    }
  }
  for (int key = 0; key < 15; ++key) {
    // The top key's move is seen only after the one-second block that follows it.
    const int block = key == 14 ? 1000 : 0;
    EXPECT_GE(reached[key], NoteTable[key] + block) << "key " << key;
    // The pointer moves only on a tick, so it may lag the note by up to one interval of 100 ms.
    EXPECT_LE(reached[key], NoteTable[key] + 100 + block) << "key " << key;
  }
  const std::int64_t ended = Now() - press;
  EXPECT_GE(ended, 18400);
  EXPECT_LE(ended, 18610);
  EXPECT_TRUE(Off());
  EXPECT_EQ(Form1->Image2->Left(), 359);

  // What sounded was the recording from its beginning.
  const std::vector<std::int16_t> heard = audio_.CapturedBetween(press, press + 18000);
  const auto& rec = Recording().samples;
  // std::equal reads as many samples from the recording as were heard, so the recording must be at
  // least that long. The span stops at 18000 ms, before the earliest accepted end at 18400.
  ASSERT_LE(heard.size(), rec.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), rec.begin()));

  MoveMouse(Form1->Image1, 30);
  EXPECT_EQ(Form1->Image2->Left(), 34) << "the mouse moves the pointer again";
}

TEST_F(PlayAll, StoppingFadesOutMidNoteAndTheNextStartBeginsAgainFromTheStart) {
  Form1->Button3->click();
  audio_.Clock().RunFor(3000);  // in the middle of key 2's note
  // The device takes what is placed a little later: the last ms before the press is read after.
  const std::int64_t stoppedAt = Now();
  const int left = Form1->Image2->Left();
  Form1->Button3->click();
  EXPECT_TRUE(Off());
  EXPECT_EQ(Form1->Image2->Left(), left);
  audio_.Clock().RunFor(500);
  const std::vector<std::int16_t> before = audio_.CapturedBetween(stoppedAt - 1, stoppedAt);
  const std::vector<std::int16_t> after = audio_.CapturedBetween(stoppedAt, stoppedAt + 450);
  // No click: the note fades out over a few ms instead of stopping dead, then silence.
  const auto ramp = static_cast<std::ptrdiff_t>(FadeRamp::kFrames * kChannels);
  ASSERT_GE(before.size(), 2u);
  // The last two samples are the two channels of the final frame before the press.
  const int last = std::max(std::abs(before[before.size() - 2]), std::abs(before.back()));
  EXPECT_GT(last, 1000) << "stopped where a cut would be heard";
  // As far as the note itself moves from one sample to the next.
  int step = 0;
  // Channels are interleaved, so a sample is compared with the one kChannels earlier, which is the
  // same channel one frame back. Starting at kChannels keeps that index in range.
  for (std::size_t i = kChannels; i < before.size(); ++i) {
    step = std::max(step, std::abs(before[i] - before[i - kChannels]));
  }
  EXPECT_LT(std::max(std::abs(after[0]), std::abs(after[1])) - last, step + 100)
      << "the sound goes on where it was";
  // The ramp is counted in samples, that is frames times channels. Everything after it must be
  // exactly zero.
  EXPECT_TRUE(
      std::all_of(after.begin() + ramp, after.end(), [](std::int16_t s) { return s == 0; }));

  Form1->Button3->click();
  EXPECT_TRUE(Running());
  audio_.Clock().RunFor(600);
  EXPECT_EQ(Form1->Image2->Left(), 9) << "from the beginning: key 0 after 480 ms";
  // The stop came at about 3000 ms, so a position of at most 600 proves a restart, not a resume.
  EXPECT_LE(Form1->Mid_Play->Position(), 600);
}

TEST_F(PlayAll, WithoutAnOpenDeviceThePressFailsBeforeChangingAnything) {
  // A closed player fails before the mode is set. In the next test the player is open but its
  // sound cannot start, and there the mode stays on.
  Form1->Mid_Play->Close();
  Form1->Button3->click();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "No MCI device open.");
  EXPECT_TRUE(Off());
}

// No device opens: the press shows why, and the mode is on but stalled, as the button says,
// so that the next press switches it off.
TEST_F(PlayAll, APressWhoseSoundCannotStartLeavesItStalledUntilTheButton) {
  const std::string why = "Cannot open an audio device (driver pulseaudio: Connection refused)";
  audio_.LoseDevice();
  audio_.FailOutputs(why);
  Form1->Button3->click();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], why);
  EXPECT_TRUE(Running());
  EXPECT_TRUE(Form1->Timer1->Ticking());
  audio_.Clock().RunFor(2000);
  MoveMouse(Form1->Image1, 300);
  EXPECT_EQ(Form1->Image2->Left(), 8) << "the mouse does not move the pointer";

  Form1->Button3->click();
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(Off());
  MoveMouse(Form1->Image1, 300);
  // Position 300 lies on key 12, and 25 * 12 + 9 is 309.
  EXPECT_EQ(Form1->Image2->Left(), 309) << "the mouse moves the pointer again";
}

TEST_F(PlayAll, ATickMatchesInclusiveSpansAndIgnoresTheLeadInAndTheTail) {
  const struct {
    int position;
    int left;
  } ticks[] = {{479, 8}, {480, 9}, {1690, 34}, {1689, 9}, {17419, 334}, {18631, 8}};
  for (const auto& t : ticks) {
    // Back to 8 before each tick, so that 8 afterwards means the position matched no key. The
    // handler is called directly and no clock runs. No row lies on the top key, whose tick would
    // start the end sequence.
    Form1->Image2->SetLeft(8);
    Form1->Mid_Play->SetPosition(t.position);
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(Form1->Image2->Left(), t.left) << "position " << t.position;
  }
  EXPECT_TRUE(Off());
}

TEST_F(PlayAll, AClickWhileItRunsLeavesItStalledOverThatKeyUntilTheButton) {
  Form1->Button3->click();
  audio_.Clock().RunFor(2000);
  ASSERT_EQ(Form1->Image2->Left(), 34);  // key 1 sounding
  const std::int64_t at = Now();
  Click(Form1->Image1);
  EXPECT_TRUE(HeardNote(at, NoteTable[1], /*overSound=*/true));
  audio_.Clock().RunFor(3000);
  EXPECT_TRUE(Running());
  // By now the recording would have passed key 1, so an unmoved pointer shows that the follower
  // has stalled.
  EXPECT_EQ(Form1->Image2->Left(), 34);
  MoveMouse(Form1->Image1, 300);
  EXPECT_EQ(Form1->Image2->Left(), 34);
  Form1->Button3->click();
  EXPECT_TRUE(Off());
}

TEST_F(PlayAll, AStartWhoseLastNoteIsTheTopKeyEndsItAboutASecondLater) {
  // A seed whose third draw is the top C.
  unsigned seed = 1;
  // Looks for a seed by making the same draws that the quiz will make. The search uses up the
  // generator's draws, so the seed is set again afterwards; without that the quiz would get later
  // ones.
  for (;; ++seed) {
    SeedKeyDraw(seed);
    DrawKey();
    DrawKey();
    if (DrawKey() == 14) break;
  }
  SeedKeyDraw(seed);
  Form1->Edit_Roop->SetText("3");
  Form1->Button3->click();
  audio_.Clock().RunFor(500);
  Form1->Button1->click();
  ASSERT_EQ(Quiz.Questions[2], 14);
  EXPECT_TRUE(Running());
  const std::int64_t ended = RunUntilOff(5000);
  EXPECT_GE(ended, 1000);
  // The block of one second, plus up to 100 ms for the tick and a 10 ms step.
  EXPECT_LE(ended, 1110);
  EXPECT_TRUE(Off());
  EXPECT_EQ(Form1->Image2->Left(), 359);
}

TEST_F(PlayAll, AStartEndingOnAnotherKeyLeavesItStalled) {
  unsigned seed = 1;
  for (;; ++seed) {
    SeedKeyDraw(seed);
    if (DrawKey() != 14) break;
  }
  SeedKeyDraw(seed);
  Form1->Edit_Roop->SetText("1");
  Form1->Button3->click();
  Form1->Button1->click();
  // Far longer than the 1110 ms within which a start ending on the top key must switch the mode
  // off.
  audio_.Clock().RunFor(4000);
  EXPECT_TRUE(Running());
  EXPECT_EQ(Form1->Image2->Left(), 25 * Quiz.Questions[0] + 9);
}

TEST_F(PlayAll, EventsPendingAtTheLastKeyRunInsideTheEndSequence) {
  Form1->Button3->click();
  audio_.Clock().RunFor(17400);
  ASSERT_TRUE(Running());
  int leftSeenInside = -1;
  int flagSeenInside = -1;
  // Queued now, the call waits until the end sequence runs pending events, after the pointer has
  // moved to the top key and before the block. It writes to locals by reference, so it must run
  // before the test returns; values still at -1 would show that it did not.
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        leftSeenInside = Form1->Image2->Left();
        flagSeenInside = Quiz.PlayAllActive;
        Form1->Button3->click();  // reads "그만듣기": switches the mode off, nested
        MoveMouse(Form1->Image1, 10);
      },
      Qt::QueuedConnection);
  RunUntilOff(3000);
  EXPECT_EQ(leftSeenInside, 359) << "the pointer is over the top key before the block";
  EXPECT_EQ(flagSeenInside, 1);
  EXPECT_TRUE(Off());
  // The nested press has already switched the mode off when the outer end sequence resumes. The
  // extra time shows that finishing it neither turns the mode on again nor restarts the sound.
  audio_.Clock().RunFor(2000);
  EXPECT_TRUE(Off());
  EXPECT_FALSE(Form1->Mid_Play->Playing());
}

}  // namespace
