// SPDX-License-Identifier: GPL-3.0-or-later
#include "TExclusiveFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "Exception.h"
#include "FileUtils.h"

// Creates a uniquely named file and holds its descriptor until Close, a move or destruction gives
// it up. A value of -1 in fd_ marks an object that owns nothing, which Write refuses and Close and
// the destructor pass over.
TExclusiveFile TExclusiveFile::CreateTemporary(const std::string& prefix,
                                               const std::string& suffix) {
  std::string folder = TemporaryFolder();
  // "/var/tmp/" becomes "/var/tmp", while a lone "/" is kept because it is the whole path.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string pattern = folder + "/" + prefix + "XXXXXX" + suffix;
  // mkostemps overwrites the X's in place, so it needs a writable, terminated copy; pattern stays
  // intact for the error text.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) throw EFCreateError("Cannot create file " + pattern);
  return TExclusiveFile(fd, std::string(name.data()));
}

TExclusiveFile::TExclusiveFile(TExclusiveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

TExclusiveFile& TExclusiveFile::operator=(TExclusiveFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before its descriptor is overwritten, or it would leak.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

TExclusiveFile::~TExclusiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TExclusiveFile::Write(const void* data, std::size_t size) {
  // A closed file takes nothing; errno would be whatever an earlier call left there.
  if (fd_ < 0) throw EWriteError("Stream write error");
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw EWriteError("Stream write error");
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void TExclusiveFile::Close() {
  if (fd_ < 0) return;
  // POSIX leaves the descriptor state unspecified after EINTR; Linux has always closed it.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) throw EWriteError("Stream write error");
}
