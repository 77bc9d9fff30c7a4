// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "Exception.h"
#include "TExclusiveFile.h"
#include "TempFolder.h"

namespace {

using testing::MatchesRegex;
using testing::ThrowsMessage;

// Checks that a temporary file gets a fresh name in the temporary folder, is accessible to its
// owner only and holds successive writes in order. Once closed or moved from, it must refuse
// further writes with an exception.
TEST(ExclusiveFile, IsNewPrivateAndTakesWhatIsWritten) {
  TempFolder folder(TempFolder::kAsTmpdir);
  TExclusiveFile file = TExclusiveFile::CreateTemporary("pre-", ".mp3");
  EXPECT_THAT(file.Path(), MatchesRegex(folder.Path().string() + "/pre-[A-Za-z0-9]{6}\\.mp3"));
  struct stat info {};
  ASSERT_EQ(::stat(file.Path().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and keeps the permission and special bits; 0600
  // is read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  file.Write("abc", 3);
  file.Write("de", 2);
  file.Close();
  std::ifstream in(file.Path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcde");
  // The first file still exists, so the same prefix and suffix must yield another name.
  EXPECT_NE(TExclusiveFile::CreateTemporary("pre-", ".mp3").Path(), file.Path());
}

TEST(ExclusiveFile, WriteAfterCloseRaisesAtOnce) {
  TempFolder folder(TempFolder::kAsTmpdir);
  TExclusiveFile file = TExclusiveFile::CreateTemporary("pre-", ".mp3");
  file.Close();
  // An interrupted call earlier on must not be taken for this write's own interruption.
  errno = EINTR;
  // A write loop that retried on this stale errno would never return.
  EXPECT_THAT([&] { file.Write("abc", 3); }, ThrowsMessage<EWriteError>("Stream write error"));
  // A moved-from file is closed too.
  TExclusiveFile other = TExclusiveFile::CreateTemporary("pre-", ".mp3");
  TExclusiveFile taken = std::move(other);
  errno = EINTR;
  EXPECT_THAT([&] { other.Write("abc", 3); }, ThrowsMessage<EWriteError>("Stream write error"));
  // The move hands over the open file, so its new owner can still write.
  taken.Write("abc", 3);
}

}  // namespace
