// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "TExclusiveFile.h"

// Keeps a temporary file from outliving the work it is made for: the file is removed when the
// guard goes or Remove is called, and also when SIGINT, SIGTERM or SIGHUP arrives while the
// guard lives, before the signal takes its course. The handlers are installed by the
// constructor and the ones found there are put back by the destructor; a signal that was
// ignored stays ignored. One guard at a time in the process.
// Thread: create, use and destroy on one thread; the signal may arrive on any.
class TemporaryFileGuard {
 public:
  // Raises Exception when another guard lives.
  TemporaryFileGuard();
  // Removes the file if it is still there (a failure is ignored), then restores the handlers.
  ~TemporaryFileGuard();
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  // TExclusiveFile::CreateTemporary, watched from the moment the file exists. One file per
  // guard: raises Exception when it already made one.
  TExclusiveFile CreateTemporary(const std::string& prefix, const std::string& suffix);

  // The file's path; empty before CreateTemporary.
  const std::string& Path() const { return path_; }
  // Removes the file now; true when it is gone by this call. Later calls do nothing.
  bool Remove();

 private:
  std::string path_;
  bool removed_ = false;
};
