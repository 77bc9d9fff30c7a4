// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuizState.h"

#include <algorithm>
#include <limits>

#include "FloatToStr.h"
#include "KeyDraw.h"

namespace {

constexpr int kPercentChars = 4;

// The first count code points of UTF-8 text: a locale's separator may take several bytes.
std::string FirstCharacters(const std::string& text, int count) {
  std::size_t end = 0;
  int seen = 0;
  for (; end < text.size(); ++end) {
    const bool startsCharacter = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (startsCharacter && seen++ == count) break;
  }
  return text.substr(0, end);
}

bool InRange(int index) {
  return index >= 0 && index < kMaxQuestions;
}

}  // namespace

bool QuizState::BeginQuiz(int count) {
  RequestedCount = count;
  RemainingCount = count;
  QuestionCount = 0;
  // A negative count would never bring RemainingCount down to 0: refuse it too.
  return count <= kMaxQuestions && count >= 0;
}

int QuizState::DrawQuestion() {
  const int key = DrawKey();
  if (InRange(QuestionCount)) Questions[QuestionCount++] = key;
  return key;
}

std::optional<std::string> QuizState::RecordAnswer(int key) {
  if (QuestionCount == 0) return std::nullopt;
  // Between calls AnswerCount < QuestionCount <= 100, so the slot exists; the check only
  // keeps a hand-edited state from writing outside the array.
  if (InRange(AnswerCount)) Answers[AnswerCount] = key;
  ++AnswerCount;
  if (AnswerCount < QuestionCount) return std::nullopt;
  std::string sentence = AccuracyText();
  AnswerCount = 0;
  return sentence;
}

std::string QuizState::AccuracyText(const FormatSettings& fs) const {
  float correct = 0;
  const int compared = std::min(AnswerCount, kMaxQuestions);
  for (int i = 0; i < compared; ++i) {
    if (Questions[i] == Answers[i]) correct += 1;
  }
  // In double, the division first: this gives the correctly rounded 100*correct/answers for
  // every reachable pair, which 15-digit formatting turns into clean text (55, not 55.0).
  const double percentage = AnswerCount > 0 ? static_cast<double>(correct) / AnswerCount * 100
                                            : std::numeric_limits<double>::quiet_NaN();
  return "정답률은 " + FirstCharacters(FloatToStr(percentage, fs), kPercentChars) + " 입니다.";
}

std::string QuizState::AccuracyText() const {
  return AccuracyText(DefaultFormatSettings());
}
