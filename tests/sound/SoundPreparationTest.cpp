#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Exception.h"
#include "ScopedVirtualAudio.h"
#include "SoundPreparation.h"
#include "TMediaPlayer.h"
#include "TResourceStream.h"
#include "TempFolder.h"

namespace {

using testing::MatchesRegex;

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<char> StreamBytes(const TResourceStream& stream) {
  return {reinterpret_cast<const char*>(stream.Data()),
          reinterpret_cast<const char*>(stream.Data()) + stream.Size()};
}

// A file left behind by a failed preparation: one of ours, private, with the resource whole.
void ExpectLeftFile(const TempFolder& folder, const std::vector<char>& content) {
  const auto files = folder.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(files[0].filename().string(), MatchesRegex("eumgam-[A-Za-z0-9]{6}\\.mp3"));
  struct stat info {};
  ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(FileBytes(files[0]), content);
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
    try {
      TResourceStream stream(HInstance, c.name, c.type);
      ADD_FAILURE() << "found";
    } catch (const EResNotFound& e) {
      EXPECT_EQ(e.Message(), "Resource " + c.name + " not found");
    }
  }
}

class SoundPreparation : public testing::Test {
 protected:
  TempFolder folder;
  ScopedVirtualAudio audio;
  TMediaPlayer player;
};

TEST_F(SoundPreparation, OpensThePlayerAndLeavesNoFileBehind) {
  PrepareSound(player);
  EXPECT_TRUE(player.IsOpen());
  EXPECT_EQ(player.Position(), 0);
  EXPECT_GT(player.Length(), 18630);
  const std::filesystem::path opened = player.FileName();
  EXPECT_EQ(opened.parent_path(), folder.Path());
  EXPECT_THAT(opened.filename().string(), MatchesRegex("eumgam-[A-Za-z0-9]{6}\\.mp3"));
  EXPECT_TRUE(folder.Files().empty());

  // Each preparation makes its own file name.
  TMediaPlayer second;
  PrepareSound(second);
  EXPECT_NE(second.FileName(), player.FileName());
  EXPECT_TRUE(folder.Files().empty());
}

TEST_F(SoundPreparation, MissingResourceRaisesBeforeAnyFileIsMade) {
  try {
    PrepareSound(player, "NoSuchSound");
    ADD_FAILURE() << "prepared";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource NoSuchSound not found");
  }
  EXPECT_FALSE(player.IsOpen());
  EXPECT_TRUE(player.FileName().empty());
  EXPECT_TRUE(folder.Files().empty());
}

TEST_F(SoundPreparation, UncreatableFileRaisesCreateErrorNamingThePath) {
  const std::string regularFile = (folder.Path() / "a-file").string();
  std::ofstream(regularFile) << "x";
  for (const std::string& tmpdir : {(folder.Path() / "missing").string(), regularFile}) {
    SCOPED_TRACE(tmpdir);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    try {
      PrepareSound(player);
      ADD_FAILURE() << "prepared";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + tmpdir + "/eumgam-XXXXXX.mp3");
    }
    EXPECT_FALSE(player.IsOpen());
    EXPECT_TRUE(player.FileName().empty());
  }
}

TEST_F(SoundPreparation, FailedOpenRaisesItsErrorAndLeavesTheWrittenFile) {
  audio.FailOutputs("No audio device");
  try {
    PrepareSound(player);
    ADD_FAILURE() << "prepared";
  } catch (const EMCIDeviceError& e) {
    EXPECT_EQ(e.Message(), "No audio device");
  }
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(std::filesystem::path(player.FileName()).parent_path(), folder.Path());
  ExpectLeftFile(folder, FileBytes(EUMGAM_RECORDING));
}

TEST_F(SoundPreparation, UndecodableResourceRaisesFromOpenAndLeavesTheFile) {
  EXPECT_THROW(PrepareSound(player, "NotASound"), EMCIDeviceError);
  EXPECT_FALSE(player.IsOpen());
  ExpectLeftFile(folder, StreamBytes(TResourceStream(HInstance, "NotASound", RT_RCDATA)));
}

// Runs the preparation in a child process whose files may not grow beyond limit bytes, so
// write() stops part way with EFBIG: a real short write. Exits 3 when it raised EWriteError
// before the player was touched.
[[noreturn]] void PrepareUnderFileSizeLimit(rlim_t limit) {
  ScopedVirtualAudio audio;
  TMediaPlayer player;
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit sizeLimit{limit, limit};
  ::setrlimit(RLIMIT_FSIZE, &sizeLimit);
  try {
    PrepareSound(player);
  } catch (const EWriteError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(player.IsOpen() || !player.FileName().empty() ? 2 : 3);
  }
  std::_Exit(1);
}

TEST(SoundPreparationDeathTest, ShortWriteRaisesStreamWriteErrorAndLeavesTheFile) {
  constexpr rlim_t kLimit = 64 * 1024;
  TempFolder folder;
  EXPECT_EXIT(PrepareUnderFileSizeLimit(kLimit), testing::ExitedWithCode(3), "Stream write error");
  const auto files = folder.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files[0]), kLimit);
}

}  // namespace
