// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Process.h"
#include "ProgramDriver.h"
#include "SoundMatch.h"
#include "XSession.h"

namespace e2e {

// The texts the result line may show, as a user reads them.
inline const std::vector<std::string> kResultTexts = {
    "정답률을 표시 합니다.",  // before the first evaluation
    "정답률은 0 입니다.",    "정답률은 33.3 입니다.", "정답률은 66.6 입니다.",
    "정답률은 100 입니다.",  "정답률은 50 입니다.",
};
inline constexpr int kInitialText = 0;
inline constexpr int kAllRight = 4;
inline constexpr int kHalfRight = 5;

// The application title, on its message boxes: the program file's name.
inline const std::string kBoxTitle = "eumgam";

// The recording the program carries, decoded.
const RecordingMatcher& Recording();
// Where key's attack lies in the recording, as FindAttacks finds attacks.
std::int64_t AttackFrame(int key);

// A quiz plays its notes a second apart, busy machine or not: each note's attack comes
// 1000 ms after the one before's, no more than 20 ms early or late.
inline constexpr double kLeastQuizSpacingMs = 980;
inline constexpr double kMostQuizSpacingMs = 1020;
// A quiz note's attack came ms after the note before's (notes goes with a failure).
void ExpectQuizSpacing(double ms, const std::string& notes);

double Seconds(std::int64_t frames);
std::string Describe(const std::vector<Play>& plays);
// The player was started at the note's start and stopped about a second later: the capture
// follows the recording from there until it falls silent while the recording goes on.
void ExpectOneNoteFromItsStart(const Play& play, const std::string& plays);

// The built program in real time on a private X server with a window manager (program_
// drives it), and what the tests read of it from outside: its screen, its exit, its sound
// captured by SDL's disk driver.
class Eumgam : public ::testing::Test {
 protected:
  static constexpr auto kShutDown = 60s;

  void SetUp() override;
  void TearDown() override;

  // A private session bus, on which the accessibility bus comes up when first asked for, as
  // in a desktop session; programs started with bus_address_ in their options use it. It
  // lasts until the test ends: a second call keeps it.
  void StartSessionBus();
  // Runs the accessibility driver; its output, or a failure with it.
  std::string Assist(const std::vector<std::string>& args) const;

  void ExpectProgramEndsWithCodeZero();
  // Closes the main window as its close box does; the program must end well.
  void CloseAndExpectCodeZero();

  // Waits until the capture holds at least count plays and has gone quiet after the last.
  std::vector<Play> WaitForPlays(std::size_t count, Clock::duration quietAfter,
                                 Clock::duration timeout, Samples* captured = nullptr) const;

  // Which of kResultTexts the result line shows, and how many pixels differ from it.
  std::pair<int, int> ReadResultLine(const std::string& shotName) const;
  // The result line comes to show kResultTexts[expected] (context goes with a failure).
  void ExpectResultLine(int expected, const std::string& shotName, const std::string& context = "");

  // Grabs a part of the screen into the artifacts folder; the file, or nothing (and a failure).
  std::optional<std::filesystem::path> Grab(const Rect& area, const std::string& name) const;
  void SaveScreenshot(WindowId window, const std::string& name) const;

  std::filesystem::path work_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<ProgramDriver> program_;
  std::unique_ptr<Child> bus_;
  std::string bus_address_;

 private:
  Environment ProbeEnv() const;
};

}  // namespace e2e
