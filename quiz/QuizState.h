// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string>

#include "FormatSettings.h"

constexpr int kMaxQuestions = 100;

// The quiz bookkeeping: questions drawn, answers clicked, and the counters tying them
// together. One instance for the program; all zero at start. Entries of Questions and
// Answers beyond their counts are never cleared: answers pending when a new quiz starts count
// toward the new questions, and a long series of answers may be scored against questions an
// earlier quiz left behind. Thread: the GUI thread only.
struct QuizState {
  int PlayAllActive = 0;  // 1 while play-all runs
  std::array<int, kMaxQuestions> Questions{};
  int QuestionCount = 0;  // valid entries of Questions, 0..100
  std::array<int, kMaxQuestions> Answers{};
  int AnswerCount = 0;     // answers since the last evaluation, 0..99 between calls
  int RequestedCount = 0;  // count asked for by the last Start, as typed
  int RemainingCount = 0;  // questions the running Start has still to draw

  // Forgets the questions and prepares count draws: RequestedCount and RemainingCount become
  // count, QuestionCount 0. Returns whether count is in 0..MaxQuestions; when not, the caller
  // draws nothing. AnswerCount is left as it is.
  bool BeginQuiz(int count);

  // Draws a key, appends it to Questions and returns it. With Questions already full the key
  // is returned but not stored.
  int DrawQuestion();

  // Records key as the next answer when there are questions. When the answers reach
  // QuestionCount, returns the result sentence (AccuracyText) and starts a new series
  // against the same questions (AnswerCount back to 0); otherwise none.
  std::optional<std::string> RecordAnswer(int key);

  // "정답률은 <p> 입니다." (UTF-8), p being the first 4 characters of the share of the
  // AnswerCount answers equal to the questions at the same positions, in percent, in general
  // number format with fs's separator. Cut, not rounded: 2 of 3 gives 66.6. Meaningful only
  // with AnswerCount > 0.
  std::string AccuracyText(const FormatSettings& fs) const;
  // The same with the user's DefaultFormatSettings().
  std::string AccuracyText() const;
};
