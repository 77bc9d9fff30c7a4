// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh folder, removed with everything in it when the object goes. Made the system's
// temporary folder (TMPDIR) while it lives when asked to.
class TempFolder {
 public:
  enum Use { kPlain, kAsTmpdir };

  explicit TempFolder(Use use = kPlain) {
    std::string pattern = (std::filesystem::temp_directory_path() / "eumgam-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
    if (use == kAsTmpdir) {
      if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
      ::setenv("TMPDIR", path_.c_str(), 1);
      set_tmpdir_ = true;
    }
  }
  ~TempFolder() {
    if (set_tmpdir_) {
      if (old_tmpdir_) {
        ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
      } else {
        ::unsetenv("TMPDIR");
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // What the folder holds, unordered.
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) files.push_back(entry);
    return files;
  }
  // A new file in the folder with that content; its path.
  std::string File(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }
  // A copy of from in the folder; its path.
  std::string Copy(const std::filesystem::path& from, const std::string& name) const {
    const std::filesystem::path to = path_ / name;
    std::filesystem::copy_file(from, to);
    return to.string();
  }
  // A path in the folder where nothing is.
  std::string Missing(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_tmpdir_;
  bool set_tmpdir_ = false;
};
