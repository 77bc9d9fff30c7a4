// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry for window tests: one application object for the whole run, on Qt's offscreen
// platform unless the environment names another.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
