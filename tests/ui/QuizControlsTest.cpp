// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <functional>
#include <string>

#include "KeyDraw.h"
#include "TButton.h"
#include "TEdit.h"
#include "TLabel.h"
#include "TMediaPlayer.h"
#include "WindowFixture.h"

namespace {

using QuizControls = WindowTest;

// Drives the main window's quiz through text, mouse moves and clicks on the fixture's virtual
// clock, then checks the sound heard, the Quiz state, the captions and the recorded errors. The
// number in Edit_Roop sets how many questions Button1 draws and plays, Answer clicks a key, and
// Label2 shows the score once the last question is answered. Questions are drawn from a seed, so
// expected notes are read from Quiz.Questions after the click that draws them. Playing a note
// moves the clock on, so each test takes Now() before the action it measures.
TEST_F(QuizControls, AQuizFromTheLayoutValueIsPlayedAnsweredAndScoredAgainAndAgain) {
  SeedKeyDraw(20261216u);
  const std::int64_t start = Now();
  Form1->Button1->click();
  // The click returns only after the whole quiz has sounded: five questions of 1000 ms each.
  EXPECT_EQ(Now() - start, 5000);
  // No text was set, so five is the count the edit box starts with. The loops below index that
  // many questions, hence ASSERT.
  ASSERT_EQ(Quiz.QuestionCount, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(HeardNote(start + 1000 * i, NoteTable[Quiz.Questions[i]])) << "question " << i;
  }

  for (int i = 0; i < 5; ++i) {
    // Taken before the answer, because the note plays inside the click and the clock has moved
    // past it afterwards.
    const std::int64_t at = Now();
    Answer(Quiz.Questions[i]);
    EXPECT_TRUE(HeardNote(at, NoteTable[Quiz.Questions[i]])) << "answer " << i;
    if (i < 4) {
      EXPECT_EQ(Form1->Label2->Caption(), "정답률을 표시 합니다.");
    }
  }
  EXPECT_EQ(Form1->Label2->Caption(), "정답률은 100 입니다.");
  // Scoring sets the count back to 0, which lets the same questions be answered again without a
  // new start.
  EXPECT_EQ(Quiz.AnswerCount, 0);

  // The same questions again, the last one answered wrong.
  for (int i = 0; i < 4; ++i) Answer(Quiz.Questions[i]);
  // Adding 1 modulo 15 gives a key that is wrong but still on the keyboard: key 14 becomes 0. Four
  // right out of five make 80.
  Answer((Quiz.Questions[4] + 1) % 15);
  EXPECT_EQ(Form1->Label2->Caption(), "정답률은 80 입니다.");
}

TEST_F(QuizControls, ATextThatIsNotANumberShowsAnErrorAndChangesNothing) {
  Form1->Edit_Roop->SetText("2");
  Form1->Button1->click();
  Answer(0);
  // Copied with one of two questions answered, so that a bad text resetting the progress would
  // show.
  const QuizState before = Quiz;
  for (const char* text : {"", "5 ", "3.0", "다섯"}) {
    Form1->Edit_Roop->SetText(text);
    const std::int64_t at = Now();
    Form1->Button1->click();
    // back() on an empty vector is undefined, so the test must stop here if no error came.
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back(), "'" + std::string(text) + "' is not a valid integer value.");
    EXPECT_EQ(captions_.back(), Application->Title());
    EXPECT_EQ(Now(), at) << "nothing plays";
    EXPECT_EQ(Quiz.QuestionCount, before.QuestionCount);
    EXPECT_EQ(Quiz.AnswerCount, before.AnswerCount);
    EXPECT_EQ(Quiz.RequestedCount, before.RequestedCount);
    EXPECT_EQ(Form1->Label2->Caption(), "정답률을 표시 합니다.");
  }
  // The loop looks only at the latest error; this makes sure each text raised exactly one.
  EXPECT_EQ(errors_.size(), 4u);
}

TEST_F(QuizControls, BlanksAPlusSignAndHexadecimalAreAccepted) {
  // All three read as 7. A leading blank is accepted, while the trailing one in "5 " is an error
  // in the test above.
  for (const char* text : {" 7", "+7", "$7"}) {
    Form1->Edit_Roop->SetText(text);
    const std::int64_t at = Now();
    Form1->Button1->click();
    EXPECT_EQ(Quiz.QuestionCount, 7) << text;
    EXPECT_EQ(Now() - at, 7000) << text;
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(QuizControls, CountsAboveOneHundredZeroOrNegativeDrawNothingAndClicksOnlyPlay) {
  for (const char* text : {"101", "0", "-3"}) {
    // Each pass starts from a valid quiz, so the count of 0 expected below proves that old
    // questions were dropped.
    Form1->Edit_Roop->SetText("3");
    Form1->Button1->click();
    ASSERT_EQ(Quiz.QuestionCount, 3);
    Form1->Edit_Roop->SetText(text);
    std::int64_t at = Now();
    Form1->Button1->click();
    EXPECT_EQ(Now(), at) << text << ": nothing sounds";
    EXPECT_EQ(Quiz.QuestionCount, 0) << text << ": the old questions are forgotten";
    at = Now();
    Answer(4);
    EXPECT_TRUE(HeardNote(at, NoteTable[4])) << text;
    EXPECT_EQ(Quiz.AnswerCount, 0) << text << ": nothing recorded";
  }
  EXPECT_EQ(Form1->Label2->Caption(), "정답률을 표시 합니다.");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(QuizControls, ListenAgainReplaysTheQuestionsInOrderAndLeavesTheAnswers) {
  const std::int64_t idle = Now();
  Form1->Button2->click();
  EXPECT_EQ(Now(), idle) << "no questions yet";

  Form1->Edit_Roop->SetText("3");
  Form1->Button1->click();
  // One answer is given before the replay, so that a replay clearing the answers would be noticed
  // at the end.
  Answer(Quiz.Questions[0]);
  const std::int64_t start = Now();
  Form1->Button2->click();
  EXPECT_EQ(Now() - start, 3000);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(HeardNote(start + 1000 * i, NoteTable[Quiz.Questions[i]]));
  EXPECT_EQ(Quiz.AnswerCount, 1);
}

TEST_F(QuizControls, ThePointerFollowsTheMouseOverTheKeysOnly) {
  // Left is 25 * key + 9: x = 25 is key 1 and gives 34, x = 200 is key 8 and gives 209. x = 375
  // still counts as key 14 and gives 359. At 380, -1 and 389 the pointer keeps the place of the
  // row before, so the order of rows matters.
  const struct {
    int x;
    int left;
  } moves[] = {{25, 34}, {380, 34}, {0, 9}, {375, 359}, {-1, 359}, {200, 209}, {389, 209}};
  for (const auto& m : moves) {
    MoveMouse(Form1->Image1, m.x);
    EXPECT_EQ(Form1->Image2->Left(), m.left) << "x = " << m.x;
    EXPECT_EQ(Form1->Image2->Top(), 160);
  }
  // Over the pointer picture itself the pointer stays.
  MoveMouse(Form1->Image2, 2);
  EXPECT_EQ(Form1->Image2->Left(), 209);
}

TEST_F(QuizControls, AClickOnThePointerAnswersLikeOneOnTheKeyboard) {
  Form1->Edit_Roop->SetText("1");
  Form1->Button1->click();
  const int key = Quiz.Questions[0];
  MoveMouse(Form1->Image1, 25 * key + 12);
  const std::int64_t at = Now();
  // The click is at x = 5 within the pointer picture, which on the keyboard would be key 0; the
  // answer has to come from where the pointer stands.
  Click(Form1->Image2);
  EXPECT_TRUE(HeardNote(at, NoteTable[key]));
  EXPECT_EQ(Form1->Label2->Caption(), "정답률은 100 입니다.");
}

TEST_F(QuizControls, ADoubleClickIsTwoClicksTwoNotesAndTwoAnswers) {
  for (const bool onPointer : {false, true}) {
    // Two questions, so that the second click of the pair completes the quiz and brings up a
    // score.
    Form1->Edit_Roop->SetText("2");
    Form1->Button1->click();
    const int key = Quiz.Questions[0];
    MoveMouse(Form1->Image1, 25 * key + 12);
    TImage* target = onPointer ? Form1->Image2 : Form1->Image1;
    const std::int64_t at = Now();
    // What Qt delivers for a double-click: the second press comes as a double-click event.
    const QPointF p(5, 5);
    const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                     QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (const QEvent::Type type : sequence) {
      const bool down = type != QEvent::MouseButtonRelease;
      QMouseEvent event(type, p, target->mapToGlobal(p), Qt::LeftButton,
                        down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
    EXPECT_EQ(Now() - at, 2000) << "two notes, one second each";
    EXPECT_TRUE(HeardNote(at, NoteTable[key]));
    EXPECT_TRUE(HeardNote(at + 1000, NoteTable[key]));
    // Both clicks answer with the first question's key, so the second is right only if the same
    // key was drawn twice.
    EXPECT_EQ(Form1->Label2->Caption(),
              Quiz.Questions[1] == key ? "정답률은 100 입니다." : "정답률은 50 입니다.")
        << "both answers recorded";
    EXPECT_EQ(Quiz.AnswerCount, 0);
  }
}

TEST_F(QuizControls, ThePointerStandsStillWhileListenToAllRuns) {
  Form1->Button3->click();
  MoveMouse(Form1->Image1, 300);
  // 8 is not of the form 25 * key + 9, so no mouse move has placed the pointer.
  EXPECT_EQ(Form1->Image2->Left(), 8);
  Form1->Button3->click();
  MoveMouse(Form1->Image1, 300);
  // With the mode off again, x = 300 is key 12: 25 * 12 + 9 = 309.
  EXPECT_EQ(Form1->Image2->Left(), 309);
}

// The sound server went away and none is back: every control that plays a note says why in an
// error box, and once a device opens again the window works as before.
TEST_F(QuizControls, WhileNoDeviceReopensEveryControlThatPlaysShowsWhy) {
  const std::string why = "Cannot open an audio device (driver pulseaudio: Connection refused)";
  Form1->Edit_Roop->SetText("3");
  Form1->Button1->click();
  const int firstQuestion = Quiz.Questions[0];
  audio_.LoseDevice();
  // Losing the device is not enough: opening another must fail too, with this text.
  audio_.FailOutputs(why);

  // Listen to all is left on, stalled, and says so.
  const struct {
    const char* control;
    std::function<void()> press;
    // Caption expected after the press. "listen to all" comes last because it leaves the mode on.
    const char* button3;
  } presses[] = {
      {"an answer", [&] { Answer(firstQuestion); }, "전부듣기"},
      {"listen again", [&] { Form1->Button2->click(); }, "전부듣기"},
      {"start", [&] { Form1->Button1->click(); }, "전부듣기"},
      {"listen to all", [&] { Form1->Button3->click(); }, "그만듣기"},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.control);
    const std::size_t shown = errors_.size();
    p.press();
    ASSERT_EQ(errors_.size(), shown + 1);
    EXPECT_EQ(errors_.back(), why) << "a closing parenthesis takes no period";
    EXPECT_EQ(Quiz.AnswerCount, 0) << "an answer whose note did not play is not counted";
    EXPECT_EQ(Form1->Label2->Caption(), "정답률을 표시 합니다.");
    EXPECT_EQ(Form1->Button3->Caption(), p.button3);
  }
  EXPECT_TRUE(Form1->Mid_Play->IsOpen());

  audio_.FailOutputs("");
  // The last press above left the mode on, so this click switches it off, the next one on with
  // sound, and the third off before the quiz starts.
  Form1->Button3->click();
  EXPECT_EQ(Form1->Button3->Caption(), "전부듣기");
  Form1->Button3->click();
  EXPECT_EQ(Form1->Button3->Caption(), "그만듣기");
  EXPECT_TRUE(Form1->Mid_Play->Playing());
  Form1->Button3->click();
  EXPECT_EQ(Form1->Button3->Caption(), "전부듣기");
  const std::int64_t start = Now();
  Form1->Button1->click();
  ASSERT_EQ(Quiz.QuestionCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(HeardNote(start + 1000 * i, NoteTable[Quiz.Questions[i]])) << "question " << i;
  }
  for (int i = 0; i < 3; ++i) Answer(Quiz.Questions[i]);
  EXPECT_EQ(Form1->Label2->Caption(), "정답률은 100 입니다.");
  // Still the four from the failing presses; nothing since has added one.
  EXPECT_EQ(errors_.size(), 4u);
}

// A quiet device lets go of its stream; the pointer coming over the window, or the window being
// activated, opens it again before the click, which is then heard whole.
TEST_F(QuizControls, ComingNearTheWindowReadiesTheSoundBeforeTheClick) {
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(200, 200));
  QEvent activate(QEvent::WindowActivate);
  for (QEvent* nearing : {static_cast<QEvent*>(&enter), &activate}) {
    SCOPED_TRACE(nearing->type());
    // Idle past the closing limit on each pass, so that either event has to open a device by
    // itself.
    audio_.Clock().RunFor(TMediaPlayer::kIdleCloseMs + 500);
    ASSERT_FALSE(Form1->Mid_Play->HasDevice());
    // Compared after the event and again after the click, to tell which of them opened the device.
    const int outputs = audio_.OutputCount();
    QCoreApplication::sendEvent(Form1, nearing);
    EXPECT_TRUE(Form1->Mid_Play->HasDevice());
    EXPECT_EQ(audio_.OutputCount(), outputs + 1);
    audio_.Clock().RunFor(300);
    const std::int64_t at = Now();
    Answer(6);
    EXPECT_EQ(audio_.OutputCount(), outputs + 1) << "the click opened none of its own";
    EXPECT_TRUE(HeardNote(at, NoteTable[6]));
  }
}

}  // namespace
