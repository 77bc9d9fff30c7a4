// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <utility>

// A file this program created itself and nobody else had before: made with O_EXCL under a
// random name, readable and writable by its owner only, so no planted link or file of another
// user can be written through. Owns the descriptor; not deleted on destruction.
// Thread: one thread at a time.
class TExclusiveFile {
 public:
  // Creates "<TemporaryFolder()>/<prefix>XXXXXX<suffix>" with the X's made random. Raises
  // EFCreateError "Cannot create file <that template>" when it cannot.
  static TExclusiveFile CreateTemporary(const std::string& prefix, const std::string& suffix);

  TExclusiveFile(TExclusiveFile&& other) noexcept;
  TExclusiveFile& operator=(TExclusiveFile&& other) noexcept;
  TExclusiveFile(const TExclusiveFile&) = delete;
  TExclusiveFile& operator=(const TExclusiveFile&) = delete;
  // Closes the descriptor if still open; errors are not reported here, use Close.
  ~TExclusiveFile();

  const std::string& Path() const { return path_; }

  // Writes all size bytes, going on after interrupted or partial writes. Raises EWriteError
  // "Stream write error" when the system takes fewer (a full disk, a file size limit), and at
  // once after Close.
  void Write(const void* data, std::size_t size);
  // Closes the file; raises EWriteError "Stream write error" if the system reports that
  // written data was lost.
  void Close();

 private:
  TExclusiveFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};
