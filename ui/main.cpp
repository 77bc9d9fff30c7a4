// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <cstdlib>

#include "AudioOutput.h"
#include "TApplication.h"
#include "WinMain.h"

int main(int argc, char** argv) {
  // Under Wayland a window cannot place itself; the X server's windows can.
  if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "xcb", 0);
  }
  // The sound server's answers come while the toolkit starts.
  WarmUpAudioOutput();
  int exitCode = 0;
  {
    TApplication application(argc, argv);
    exitCode = WinMain(HInstance, HInstance, nullptr, SW_SHOWNORMAL);
  }
  // The sound device closes in the background; give it a moment to finish, so that the sound
  // server sees the stream end rather than the program vanish, but never hold up the exit long.
  WaitForClosingAudioOutputs(std::chrono::milliseconds(500));
  return exitCode;
}
