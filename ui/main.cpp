// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "TApplication.h"
#include "WinMain.h"

int main(int argc, char** argv) {
  // Under Wayland a window cannot place itself; the X server's windows can.
  if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "xcb", 0);
  }
  TApplication application(argc, argv);
  return WinMain(HInstance, HInstance, nullptr, SW_SHOWNORMAL);
}
