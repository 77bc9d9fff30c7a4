#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AudioFormat.h"
#include "Exception.h"
#include "Mp3Decoder.h"
#include "ScopedVirtualAudio.h"
#include "TMediaPlayer.h"

namespace {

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

class PlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    player.SetFileName(EUMGAM_RECORDING);
    player.Open();
  }
  // What was heard over the next `ms` milliseconds of virtual time, idle.
  Samples Listen(int ms) {
    const std::int64_t from = audio.Clock().NowMs();
    audio.Clock().RunFor(ms);
    return audio.CapturedBetween(from, from + ms);
  }

  ScopedVirtualAudio audio;
  TMediaPlayer player;
};

TEST_F(PlayerTest, OpensStoppedAtZeroWithTheRecordingsLength) {
  EXPECT_TRUE(player.IsOpen());
  EXPECT_EQ(player.Position(), 0);
  EXPECT_EQ(player.Length(), Recording().LengthMs());
  EXPECT_GT(player.Length(), 18630);
  EXPECT_FALSE(player.AutoOpen());
  EXPECT_EQ(player.DeviceType(), dtAutoSelect);
  EXPECT_TRUE(AllSilent(Listen(500)));
  EXPECT_EQ(player.Position(), 0);
}

TEST_F(PlayerTest, SeekSetsThePositionExactlyAndClampsToTheRecording) {
  const int length = player.Length();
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
    player.SetPosition(c.seekMs);
    EXPECT_EQ(player.Position(), c.expectedMs);
    EXPECT_EQ(player.Error().empty(), !c.outOfRange);
  }
}

TEST_F(PlayerTest, PlayRendersTheRecordingFromThePositionSampleForSample) {
  for (const int startMs : {0, 480, 4110, 7743, 17420}) {
    SCOPED_TRACE(startMs);
    player.SetPosition(startMs);
    player.Play();
    EXPECT_EQ(Listen(1000), RecordingFrom(startMs, 1000));
    EXPECT_EQ(player.Position(), startMs + 1000);
    player.Stop();
  }
}

TEST_F(PlayerTest, VirtualOutputFollowsTheClockInAnyStepsWithoutDrift) {
  player.SetPosition(2900);
  const std::int64_t from = audio.Clock().NowMs();
  player.Play();
  int elapsed = 0;
  for (const int step : {1, 3, 7, 10, 11, 13, 22, 33, 100, 1}) {
    audio.Clock().Sleep(step);
    elapsed += step;
  }
  EXPECT_EQ(audio.Captured().size(),
            static_cast<std::size_t>(FramesInMs(audio.Clock().NowMs() - audio.CaptureStartMs()) *
                                     kChannels));
  EXPECT_EQ(audio.CapturedBetween(from, from + elapsed), RecordingFrom(2900, elapsed));
  // 201 ms hold 8864.1 frames: the device has played 8864 of them, a hair short of 3101 ms.
  EXPECT_EQ(player.Position(), 2900 + elapsed - 1);
}

TEST_F(PlayerTest, PlayRunsToTheEndAndStaysThereSilent) {
  const int length = player.Length();
  player.SetPosition(length - 300);
  player.Play();
  const Samples heard = Listen(1000);
  const Samples tail = RecordingFrom(length - 300, 1000);
  ASSERT_LT(tail.size(), heard.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), heard.begin()));
  EXPECT_TRUE(
      AllSilent(Samples(heard.begin() + static_cast<std::ptrdiff_t>(tail.size()), heard.end())));
  EXPECT_EQ(player.Position(), length);
  EXPECT_TRUE(AllSilent(Listen(500)));
  EXPECT_EQ(player.Position(), length);

  // Play at the end does nothing either.
  player.Play();
  EXPECT_TRUE(AllSilent(Listen(200)));
  EXPECT_EQ(player.Position(), length);
}

TEST_F(PlayerTest, StopSilencesAtOnceAndKeepsThePosition) {
  player.SetPosition(6530);
  player.Play();
  Listen(300);
  player.Stop();
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.Position(), 6830);
  EXPECT_TRUE(AllSilent(Listen(700)));
  EXPECT_EQ(player.Position(), 6830);
  // A stopped player resumes from where it stopped.
  player.Play();
  EXPECT_EQ(Listen(100), RecordingFrom(6830, 100));
}

TEST_F(PlayerTest, SeekWhilePlayingGoesOnFromTheNewPosition) {
  player.SetPosition(480);
  player.Play();
  Listen(250);
  player.SetPosition(12580);
  EXPECT_EQ(player.Position(), 12580);
  EXPECT_EQ(Listen(500), RecordingFrom(12580, 500));
}

TEST(PlayerNotOpen, SeekPlayAndStopRaiseButPositionDoesNot) {
  ScopedVirtualAudio audio;
  TMediaPlayer player;
  auto expectNotOpen = [&player] {
    for (const auto& command : std::vector<std::function<void()>>{
             [&] { player.SetPosition(480); }, [&] { player.Play(); }, [&] { player.Stop(); }}) {
      try {
        command();
        ADD_FAILURE() << "no exception";
      } catch (const EMCIDeviceError& e) {
        EXPECT_STREQ(e.what(), "No MCI device open");
      }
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

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "eumgam-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name, const std::string& content) const {
    const std::string path = (path_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string Copy(const std::string& from, const std::string& name) const {
    const std::filesystem::path to = path_ / name;
    std::filesystem::copy_file(from, to);
    return to.string();
  }
  std::string Missing(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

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
    try {
      player.Open();
      ADD_FAILURE() << "opened " << c.fileName;
    } catch (const EMCIDeviceError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
      EXPECT_THAT(e.what(), testing::HasSubstr(c.fileName));
    }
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
  try {
    player.Open();
    ADD_FAILURE() << "opened";
  } catch (const EMCIDeviceError& e) {
    EXPECT_STREQ(e.what(), "No audio device here");
  }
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

}  // namespace
