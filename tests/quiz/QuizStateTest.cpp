// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "KeyDraw.h"
#include "QuizState.h"

namespace {

// Exercises a quiz that draws keys as questions, records answers and reports the share of hits as
// a sentence. BeginQuiz sets the counts and empties the question list but keeps pending answers,
// DrawQuestion appends a key, and RecordAnswer returns the sentence once a series is complete. The
// percentage text is checked against fixed tables and against exact integer division. Tests that
// need to know the questions seed the shared generator to predict them, so the order of seeding
// and drawing matters.
const FormatSettings kPoint{"."};

std::string SentenceWith(const std::string& percent) {
  return "정답률은 " + percent + " 입니다.";
}

// The sentence as the user's locale writes it; percent is given with '.'.
std::string UserSentence(std::string percent) {
  // A whole percentage such as 100 has no point and passes through unchanged.
  const std::size_t point = percent.find('.');
  if (point != std::string::npos) {
    percent.replace(point, 1, DefaultFormatSettings().DecimalSeparator);
  }
  return SentenceWith(percent);
}

// A state whose first `answers` answers hit the question `correct` times, at the front.
QuizState Answered(int correct, int answers) {
  QuizState state;
  state.QuestionCount = answers;
  state.AnswerCount = answers;
  for (int i = 0; i < answers; ++i) {
    state.Questions[i] = 3;
    state.Answers[i] = i < correct ? 3 : 4;
  }
  return state;
}

// What the Start handler does with an accepted count.
void Start(QuizState& state, int count) {
  // A refused count is still stored in RemainingCount, so the loop below must not run after a
  // refusal: from -1 it would count away from zero. The assert leaves only this helper, and the
  // calling test goes on.
  ASSERT_TRUE(state.BeginQuiz(count));
  while (state.RemainingCount != 0) {
    state.DrawQuestion();
    --state.RemainingCount;
  }
}

int WrongFor(int key) {
  // The modulo wraps 14 to 0, so the result is a valid key that always differs from the given one.
  return (key + 1) % 15;
}

// The keys the next `count` draws after SeedKeyDraw(seed) will give.
std::vector<int> KeysAfterSeed(unsigned seed, int count) {
  SeedKeyDraw(seed);
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(DrawKey());
  // The draws above used up the start of the sequence; seeding again rewinds it so that the quiz
  // gets these same keys. Nothing else may draw in between.
  SeedKeyDraw(seed);
  return keys;
}

struct ScoreCase {
  int correct;
  int answers;
  std::string percent;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a case readably in its
// messages.
void PrintTo(const ScoreCase& c, std::ostream* os) {
  *os << c.correct << " of " << c.answers << " -> " << c.percent;
}

class ScoreTest : public testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTest, CutsTheFifteenDigitPercentToFourCharacters) {
  const ScoreCase& c = GetParam();
  EXPECT_EQ(Answered(c.correct, c.answers).AccuracyText(kPoint), SentenceWith(c.percent));
}

// Each row: the texts for 0, 1, 2, ... correct of `answers`.
std::vector<ScoreCase> Rows(const std::vector<std::pair<int, std::vector<std::string>>>& rows) {
  std::vector<ScoreCase> cases;
  for (const auto& [answers, texts] : rows) {
    // The index of a text is its number of correct answers, so a full row for n answers holds n +
    // 1 texts in ascending order.
    for (int correct = 0; correct < static_cast<int>(texts.size()); ++correct) {
      cases.push_back({correct, answers, texts[correct]});
    }
  }
  return cases;
}

// The text is cut, not rounded: 2 of 3 gives 66.6. A zero left at the end by the cut stays, as in
// 3 of 13, where 23.07... becomes 23.0, while an exact 20 gets no decimals.
INSTANTIATE_TEST_SUITE_P(ResultTable, ScoreTest,
                         testing::ValuesIn(Rows({
                             {1, {"0", "100"}},
                             {2, {"0", "50", "100"}},
                             {3, {"0", "33.3", "66.6", "100"}},
                             {6, {"0", "16.6", "33.3", "50", "66.6", "83.3", "100"}},
                             {7, {"0", "14.2", "28.5", "42.8", "57.1", "71.4", "85.7", "100"}},
                             {8, {"0", "12.5", "25", "37.5", "50", "62.5", "75", "87.5", "100"}},
                             {11,
                              {"0", "9.09", "18.1", "27.2", "36.3", "45.4", "54.5", "63.6", "72.7",
                               "81.8", "90.9", "100"}},
                             {13,
                              {"0", "7.69", "15.3", "23.0", "30.7", "38.4", "46.1", "53.8", "61.5",
                               "69.2", "76.9", "84.6", "92.3", "100"}},
                             {15,
                              {"0", "6.66", "13.3", "20", "26.6", "33.3", "40", "46.6", "53.3",
                               "60", "66.6", "73.3", "80", "86.6", "93.3", "100"}},
                         })));

// Values whose nearest double is not a short decimal: only 15-digit rounding gives these.
INSTANTIATE_TEST_SUITE_P(Rounding, ScoreTest,
                         testing::Values(ScoreCase{11, 20, "55"}, ScoreCase{29, 50, "58"},
                                         ScoreCase{7, 16, "43.7"}, ScoreCase{1, 64, "1.56"},
                                         ScoreCase{1, 99, "1.01"}, ScoreCase{98, 99, "98.9"},
                                         ScoreCase{1, 100, "1"}, ScoreCase{100, 100, "100"}));

// 100*correct/answers by exact long division, cut to 4 characters.
std::string ExactPercentCut(int correct, int answers) {
  const int numerator = 100 * correct;
  std::string text = std::to_string(numerator / answers);
  int remainder = numerator % answers;
  // The separator counts toward the four characters, and a whole percentage gets none.
  if (remainder != 0) text += '.';
  while (remainder != 0 && text.size() < 4) {
    // For 1 of 64, 100 / 64 leaves 1 and remainder 36; then 360 / 64 gives 5, remainder 40, and
    // 400 / 64 gives 6, so the text is 1.56.
    remainder *= 10;
    text += static_cast<char>('0' + remainder / answers);
    remainder %= answers;
  }
  return text.substr(0, 4);
}

TEST(ScoreTest, EveryReachablePairReadsLikeTheExactPercentage) {
  for (int answers = 1; answers <= kMaxQuestions; ++answers) {
    for (int correct = 0; correct <= answers; ++correct) {
      // An assert rather than an expectation, so that a general error stops at the first pair
      // instead of reporting thousands.
      ASSERT_EQ(Answered(correct, answers).AccuracyText(kPoint),
                SentenceWith(ExactPercentCut(correct, answers)))
          << correct << " of " << answers;
    }
  }
}

TEST(ScoreTest, LocaleSeparatorCountsAsOneCharacter) {
  EXPECT_EQ(Answered(2, 3).AccuracyText(FormatSettings{","}), SentenceWith("66,6"));
  // U+066B ARABIC DECIMAL SEPARATOR: two bytes, one character.
  EXPECT_EQ(Answered(2, 3).AccuracyText(FormatSettings{"\u066B"}), SentenceWith("66\u066B6"));
  // This text is five bytes long but four characters; a cut after four bytes would lose the 6.
  EXPECT_EQ(Answered(1, 64).AccuracyText(FormatSettings{"\u066B"}), SentenceWith("1\u066B56"));
}

TEST(ScoreTest, ComparesPositionByPosition) {
  QuizState state;
  state.Questions[0] = 2;
  state.Questions[1] = 5;
  state.Questions[2] = 5;
  state.QuestionCount = 3;
  EXPECT_EQ(state.RecordAnswer(2), std::nullopt);
  EXPECT_EQ(state.RecordAnswer(5), std::nullopt);
  // The last answer, 7, misses the 5 at its position, which leaves 2 hits of 3. RecordAnswer takes
  // no format settings, so the expected text uses the default separator.
  EXPECT_EQ(state.RecordAnswer(7), UserSentence("66.6"));
}

TEST(BeginQuizTest, AcceptsZeroToHundredAndAlwaysForgetsTheQuestions) {
  struct Case {
    int count;
    bool accepted;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{100, true}, Case{101, false},
                       Case{-1, false}, Case{INT_MIN, false}, Case{INT_MAX, false}}) {
    QuizState state;
    state.QuestionCount = 7;
    state.AnswerCount = 2;
    EXPECT_EQ(state.BeginQuiz(c.count), c.accepted) << c.count;
    // Both counts take the requested value even when it is refused, and the old questions are
    // dropped either way. Only the return value tells a caller whether to draw.
    EXPECT_EQ(state.RequestedCount, c.count);
    EXPECT_EQ(state.RemainingCount, c.count);
    EXPECT_EQ(state.QuestionCount, 0);
    EXPECT_EQ(state.AnswerCount, 2) << "pending answers stay";
  }
}

TEST(DrawQuestionTest, FillsAllHundredEntriesAndNoMore) {
  SeedKeyDraw(99u);
  QuizState state;
  Start(state, 100);
  EXPECT_EQ(state.QuestionCount, 100);
  // A copy, so that the array can be compared as a whole after the extra draw.
  const auto questions = state.Questions;
  for (int key : questions) {
    EXPECT_GE(key, 0);
    EXPECT_LT(key, 15);
  }

  // With the array full, a draw still returns a valid key but stores nothing.
  const int extra = state.DrawQuestion();
  EXPECT_GE(extra, 0);
  EXPECT_LT(extra, 15);
  EXPECT_EQ(state.QuestionCount, 100);
  EXPECT_EQ(state.Questions, questions);
  EXPECT_EQ(state.AnswerCount, 0);
}

TEST(DrawQuestionTest, StoresTheKeyItReturns) {
  const std::vector<int> keys = KeysAfterSeed(5u, 4);
  QuizState state;
  Start(state, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.Questions[i], keys[i]);
}

TEST(RecordAnswerTest, RecordsNothingWithoutQuestions) {
  QuizState state;
  EXPECT_EQ(state.RecordAnswer(3), std::nullopt);
  EXPECT_EQ(state.AnswerCount, 0);
  EXPECT_EQ(state.Answers[0], 0);

  // Zero is an accepted count, yet it leaves no question to answer.
  Start(state, 0);
  EXPECT_EQ(state.RecordAnswer(3), std::nullopt);
  EXPECT_EQ(state.AnswerCount, 0);

  Start(state, 2);
  // The refusal also discards the two questions just drawn, so the next answer has nothing to be
  // compared with.
  EXPECT_FALSE(state.BeginQuiz(101));
  EXPECT_EQ(state.RecordAnswer(3), std::nullopt);
  EXPECT_EQ(state.AnswerCount, 0);
  EXPECT_EQ(state.Answers[0], 0);
}

TEST(RecordAnswerTest, CompletedSeriesStartsOverAgainstTheSameQuestions) {
  const std::vector<int> keys = KeysAfterSeed(11u, 3);
  QuizState state;
  Start(state, 3);

  EXPECT_EQ(state.RecordAnswer(keys[0]), std::nullopt);
  EXPECT_EQ(state.RecordAnswer(keys[1]), std::nullopt);
  EXPECT_EQ(state.AnswerCount, 2);
  EXPECT_EQ(state.RecordAnswer(keys[2]), UserSentence("100"));
  // Completing a series resets only the answer count; the questions stay and can be answered
  // again.
  EXPECT_EQ(state.AnswerCount, 0);
  EXPECT_EQ(state.QuestionCount, 3);

  EXPECT_EQ(state.RecordAnswer(WrongFor(keys[0])), std::nullopt);
  EXPECT_EQ(state.AnswerCount, 1);
  EXPECT_EQ(state.RecordAnswer(WrongFor(keys[1])), std::nullopt);
  // Just the last of the three new answers is right, so 33.3 shows that hits from the first series
  // are not carried over.
  EXPECT_EQ(state.RecordAnswer(keys[2]), UserSentence("33.3"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state.Questions[i], keys[i]);
}

TEST(RecordAnswerTest, PendingAnswersCountTowardTheNextQuiz) {
  const std::vector<int> next = KeysAfterSeed(21u, 3);
  QuizState state;
  SeedKeyDraw(20u);
  // Five questions keep the two answers below from completing a series, so they are still pending
  // when the next quiz starts.
  Start(state, 5);
  state.RecordAnswer(next[0]);            // right for the next quiz
  state.RecordAnswer(WrongFor(next[1]));  // wrong for it
  ASSERT_EQ(state.AnswerCount, 2);

  SeedKeyDraw(21u);
  Start(state, 3);
  ASSERT_EQ(state.AnswerCount, 2);
  // This is the third answer for three questions: right, wrong, right, hence 2 of 3.
  EXPECT_EQ(state.RecordAnswer(next[2]), UserSentence("66.6"));
  EXPECT_EQ(state.AnswerCount, 0);
}

TEST(RecordAnswerTest, LongPendingSeriesIsScoredAgainstLeftoverQuestions) {
  SeedKeyDraw(30u);
  QuizState state;
  Start(state, 5);
  // Copied before the next quiz overwrites the first entries.
  const auto old = state.Questions;
  // This also leaves the generator at seed 31, which the second Start relies on; recording answers
  // does not draw.
  const std::vector<int> next = KeysAfterSeed(31u, 3);
  state.RecordAnswer(next[0]);            // right for the next quiz
  state.RecordAnswer(next[1]);            // right
  state.RecordAnswer(WrongFor(next[2]));  // wrong
  state.RecordAnswer(old[3]);             // right against the leftover question 3
  ASSERT_EQ(state.AnswerCount, 4);

  Start(state, 3);
  EXPECT_EQ(state.QuestionCount, 3);
  // The shorter quiz overwrites entries 0 to 2 only, so the last two questions of the old one
  // remain behind QuestionCount.
  EXPECT_EQ(state.Questions[3], old[3]);
  EXPECT_EQ(state.Questions[4], old[4]);
  // The fifth answer completes the series: 5 answers against Questions[0..4].
  EXPECT_EQ(state.RecordAnswer(old[4]), UserSentence("80"));
  EXPECT_EQ(state.AnswerCount, 0);
  // The answer count is back at zero, but the recorded answers themselves are not cleared.
  EXPECT_EQ(state.Answers[4], old[4]);
}

}  // namespace
