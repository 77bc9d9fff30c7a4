// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Exception.h"
#include "ScopedVirtualAudio.h"
#include "SoundPreparation.h"
#include "TMediaPlayer.h"
#include "TResourceStream.h"
#include "TempFolder.h"

namespace {

using testing::MatchesRegex;
using testing::ThrowsMessage;

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<char> StreamBytes(const TResourceStream& stream) {
  return {reinterpret_cast<const char*>(stream.Data()),
          reinterpret_cast<const char*>(stream.Data()) + stream.Size()};
}

TEST(ResourceStream, FindsTheRecordingByNameIgnoringCase) {
  const std::vector<char> asset = FileBytes(EUMGAM_RECORDING);
  for (const char* name : {"PianoSound", "PIANOSOUND", "pianosound"}) {
    SCOPED_TRACE(name);
    const TResourceStream stream(HInstance, name, RT_RCDATA);
    EXPECT_EQ(stream.Size(), asset.size());
    EXPECT_EQ(StreamBytes(stream), asset);
  }
}

TEST(ResourceStream, MissingResourceRaisesResNotFoundWithTheNameAsGiven) {
  struct Case {
    std::string name;
    int type;
  };
  for (const Case& c : {Case{"NoSuchSound", RT_RCDATA}, Case{"PianoSound.mp3", RT_RCDATA},
                        Case{"Piano", RT_RCDATA}, Case{"", RT_RCDATA}, Case{"PianoSound", 2}}) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { TResourceStream(HInstance, c.name, c.type); },
                ThrowsMessage<EResNotFound>("Resource " + c.name + " not found"));
  }
}

class SoundPreparation : public testing::Test {
 protected:
  TempFolder folder_{TempFolder::kAsTmpdir};
  ScopedVirtualAudio audio_;
  TMediaPlayer player_;
};

TEST_F(SoundPreparation, OpensThePlayerAndLeavesNoFileBehind) {
  PrepareSound(player_);
  EXPECT_TRUE(player_.IsOpen());
  EXPECT_EQ(player_.Position(), 0);
  EXPECT_GT(player_.Length(), 18630);
  const std::filesystem::path opened = player_.FileName();
  EXPECT_EQ(opened.parent_path(), folder_.Path());
  EXPECT_THAT(opened.filename().string(), MatchesRegex("eumgam-[A-Za-z0-9]{6}\\.mp3"));
  EXPECT_TRUE(folder_.Files().empty());

  // Each preparation makes its own file name.
  TMediaPlayer second;
  PrepareSound(second);
  EXPECT_NE(second.FileName(), player_.FileName());
  EXPECT_TRUE(folder_.Files().empty());
}

TEST_F(SoundPreparation, MissingResourceRaisesBeforeAnyFileIsMade) {
  EXPECT_THAT([&] { PrepareSound(player_, "NoSuchSound"); },
              ThrowsMessage<EResNotFound>("Resource NoSuchSound not found"));
  EXPECT_FALSE(player_.IsOpen());
  EXPECT_TRUE(player_.FileName().empty());
  EXPECT_TRUE(folder_.Files().empty());
}

TEST_F(SoundPreparation, UncreatableFileRaisesCreateErrorNamingThePath) {
  const std::string regularFile = folder_.File("a-file", "x");
  // /proc: no one, root included, can create a file there.
  for (const std::string& tmpdir :
       {folder_.Missing("missing"), regularFile, std::string("/proc")}) {
    SCOPED_TRACE(tmpdir);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    EXPECT_THAT(
        [&] { PrepareSound(player_); },
        ThrowsMessage<EFCreateError>("Cannot create file " + tmpdir + "/eumgam-XXXXXX.mp3"));
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_TRUE(player_.FileName().empty());
  }
  ::setenv("TMPDIR", folder_.Path().c_str(), 1);
  EXPECT_EQ(folder_.Files(), std::vector<std::filesystem::path>{regularFile});
}

// A failed Open: the file was written and named, and is gone all the same.
TEST_F(SoundPreparation, FailedOpenRaisesItsErrorAndLeavesNoFile) {
  audio_.FailOutputs("No audio device");
  EXPECT_THAT([&] { PrepareSound(player_); }, ThrowsMessage<EMCIDeviceError>("No audio device"));
  EXPECT_FALSE(player_.IsOpen());
  EXPECT_EQ(std::filesystem::path(player_.FileName()).parent_path(), folder_.Path());
  EXPECT_TRUE(folder_.Files().empty());

  EXPECT_THROW(PrepareSound(player_, "NotASound"), EMCIDeviceError);
  EXPECT_FALSE(player_.IsOpen());
  EXPECT_TRUE(folder_.Files().empty());

  // The next start does not depend on anything the failed ones left.
  audio_.FailOutputs("");
  PrepareSound(player_);
  EXPECT_TRUE(player_.IsOpen());
  EXPECT_TRUE(folder_.Files().empty());
}

// Runs the preparation in a child process whose files may not grow beyond limit bytes, so
// write() stops part way with EFBIG (at once for 0): a real short write, as on a full disk.
// Exits 3 when it raised EWriteError "Stream write error" before the player was touched. (The
// limit holds for the child's captured output too, so the exit code carries the verdict.)
[[noreturn]] void PrepareUnderFileSizeLimit(rlim_t limit) {
  ScopedVirtualAudio audio;
  TMediaPlayer player;
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit sizeLimit{limit, limit};
  ::setrlimit(RLIMIT_FSIZE, &sizeLimit);
  try {
    PrepareSound(player);
  } catch (const EWriteError& e) {
    const bool untouched = !player.IsOpen() && player.FileName().empty();
    std::_Exit(std::string(e.what()) == "Stream write error" && untouched ? 3 : 2);
  }
  std::_Exit(1);
}

TEST(SoundPreparationDeathTest, ShortWriteRaisesStreamWriteErrorAndLeavesNoFile) {
  TempFolder folder(TempFolder::kAsTmpdir);
  for (const rlim_t limit : {rlim_t{0}, rlim_t{64 * 1024}}) {
    SCOPED_TRACE(limit);
    EXPECT_EXIT(PrepareUnderFileSizeLimit(limit), testing::ExitedWithCode(3), "");
    EXPECT_TRUE(folder.Files().empty());
  }
}

// In a child: preparations one after another, while a watcher sends signal to the process as
// soon as it sees a file in the temporary folder, so the signal lands inside a preparation
// and, by the process's choice of thread, on either thread.
[[noreturn]] void PrepareUntilSignalled(int signal, const std::filesystem::path& folder) {
  std::thread([signal, folder] {
    while (std::filesystem::is_empty(folder)) std::this_thread::yield();
    ::kill(::getpid(), signal);
  }).detach();
  ScopedVirtualAudio audio;
  for (;;) {
    TMediaPlayer player;
    PrepareSound(player);
  }
}

TEST(SoundPreparationDeathTest, ATerminatingSignalDuringPreparationLeavesNoFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempFolder folder(TempFolder::kAsTmpdir);
    EXPECT_EXIT(PrepareUntilSignalled(signal, folder.Path()), testing::KilledBySignal(signal), "");
    EXPECT_TRUE(folder.Files().empty());
  }
}

}  // namespace
