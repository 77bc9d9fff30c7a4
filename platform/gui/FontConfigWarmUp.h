// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <thread>

// The toolkit reads the font configuration and the font cache when the first text is laid out,
// on the GUI thread: about 8 ms of a start-up that shows its first window at about 60 ms. Read
// on a thread of their own while the toolkit starts, they are ready when that text comes. The
// font library keeps one configuration for the process, so the toolkit takes this one.
class FontConfigWarmUp {
 public:
  // Starts the read.
  FontConfigWarmUp();
  ~FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  // Returns once the read is done. Called before the toolkit first asks for a font, so that
  // the GUI thread is then the library's one user, and the read is never done twice.
  void Wait();

 private:
  std::thread reader_;
};
