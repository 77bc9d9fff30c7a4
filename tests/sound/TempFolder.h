/*
 * Gives a test a private temporary folder by pointing TMPDIR at a new directory, then restores the
 * variable and deletes the directory on destruction. Since TMPDIR belongs to the whole process,
 * nested objects must end in reverse order of creation.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A fresh folder made the system's temporary folder (TMPDIR) while it lives.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "eumgam-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempFolder() {
    // An empty optional means TMPDIR was unset before, which differs from set but empty.
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) files.push_back(entry);
    return files;
  }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_tmpdir_;
};
