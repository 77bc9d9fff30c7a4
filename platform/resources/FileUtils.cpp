// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileUtils.h"

#include <unistd.h>

#include <cstdlib>

// Small wrappers over system calls; a failed unlink gives false and leaves its reason in errno.
bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}
