// SPDX-License-Identifier: GPL-3.0-or-later
// The application object built from a command line full of Qt's own options. It has a binary
// of its own, as there is one application object per process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <cstdlib>
#include <string>
#include <vector>

#include "TApplication.h"

namespace {

TEST(CommandLine, QtsOwnOptionsAreIgnored) {
  std::vector<std::string> words = {"eumgam",  "-reverse",  "-style",
                                    "windows", "-platform", "minimal"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  TApplication application(argc, argv.data());

  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_NE(QApplication::style()->name().toLower().toStdString(), "windows");
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
