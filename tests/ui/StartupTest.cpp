// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "ScopedVirtualAudio.h"
#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WinMain.h"

namespace {

// A start-up whose sound cannot be prepared: one error box, no window, and 0 returned.
TEST(Startup, AFailedSoundPreparationShowsOneErrorAndNoWindow) {
  ScopedVirtualAudio audio;
  // Set before WinMain, which prepares the sound itself.
  audio.FailOutputs("No audio output device");
  std::vector<std::string> shown;
  Application->SetExceptionDisplay(
      [&](const std::string&, const std::string& text) { shown.push_back(text); });

  EXPECT_EQ(WinMain(HInstance, HInstance, nullptr, SW_SHOWNORMAL), 0);

  // The handler holds a reference to the local vector, so it must be removed before the test
  // returns.
  Application->SetExceptionDisplay({});
  // Comparing whole vectors checks both the number of boxes and the text, which gains a closing
  // period.
  EXPECT_EQ(shown, std::vector<std::string>{"No audio output device."});
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(Form2, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
  // Null form pointers say nothing about other windows, so every top-level widget is checked.
  const QWidgetList windows = QApplication::topLevelWidgets();
  EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                           [](const QWidget* w) { return w->isVisible(); }));
}

}  // namespace
