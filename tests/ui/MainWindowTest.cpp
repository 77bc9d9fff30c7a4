// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleHints>

#include "TButton.h"
#include "TEdit.h"
#include "TGroupBox.h"
#include "TLabel.h"
#include "TTimer.h"
#include "WindowFixture.h"

namespace {

using MainWindow = WindowTest;

TEST_F(MainWindow, HasTheSettingsOfItsLayout) {
  EXPECT_EQ(Form1->ClientWidth(), 401);
  EXPECT_EQ(Form1->ClientHeight(), 201);
  EXPECT_EQ(Form1->pos(), QPoint(193, 116));
  // A fixed frame with only the close box.
  EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
  const Qt::WindowFlags flags = Form1->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // The program icon, one picture of 32 px, read from the resources.
  EXPECT_EQ(Form1->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
  // Fetching the picture checks that it can be drawn, beyond the size that the icon lists.
  EXPECT_FALSE(Form1->windowIcon().pixmap(32).isNull());
  EXPECT_FALSE(Form1->Caption().empty());
}

TEST_F(MainWindow, ControlsStandWhereTheLayoutPutsThem) {
  struct Expected {
    QWidget* control;
    QRect geometry;
    std::string text;  // caption or text; none for pictures
    // QWidget has no caption of its own, so each row brings a function that casts to the control's
    // real class. The lambdas below capture nothing and therefore convert to this pointer. The
    // cast is unchecked: a row must pair its control with the function for that very class. A null
    // pointer skips the text check.
    std::string (*textOf)(QWidget*);
  };
  const auto groupBox = [](QWidget* w) { return static_cast<TGroupBox*>(w)->Caption(); };
  const auto label = [](QWidget* w) { return static_cast<TLabel*>(w)->Caption(); };
  const auto edit = [](QWidget* w) { return static_cast<TEdit*>(w)->Text(); };
  const auto button = [](QWidget* w) { return static_cast<TButton*>(w)->Caption(); };
  const Expected controls[] = {
      {Form1->GroupBox1, {0, 0, 401, 201}, "절대음감", groupBox},
      {Form1->Label1, {8, 24, 65, 13}, "노드수", label},
      {Form1->Image1, {4, 72, 389, 120}, "", nullptr},
      {Form1->Image2, {8, 160, 12, 18}, "", nullptr},
      {Form1->Label2, {168, 20, 193, 13}, "정답률을 표시 합니다.", label},
      {Form1->Edit_Roop, {8, 44, 121, 21}, "5", edit},
      {Form1->Button1, {134, 44, 35, 21}, "시작", button},
      {Form1->Button2, {176, 44, 57, 21}, "다시듣기", button},
      {Form1->Button3, {296, 44, 57, 21}, "전부듣기", button},
  };
  for (const Expected& e : controls) {
    // Stops the test before the null control would be dereferenced for its name.
    ASSERT_NE(e.control, nullptr);
    const std::string name = e.control->objectName().toStdString();
    EXPECT_EQ(e.control->geometry(), e.geometry) << name;
    if (e.textOf) {
      EXPECT_EQ(e.textOf(e.control), e.text) << name;
    }
    // Geometry is relative to the parent, so the numbers in the table hold only while the controls
    // are children of the group box, which is itself exempt.
    if (e.control != Form1->GroupBox1) {
      EXPECT_EQ(e.control->parentWidget(), Form1->GroupBox1) << name;
    }
  }
}

TEST_F(MainWindow, PicturesAreShownUnscaledAndThePointerLiesAboveTheKeyboard) {
  EXPECT_EQ(Form1->Image1->pixmap().size(), QSize(389, 120));
  EXPECT_EQ(Form1->Image2->pixmap().size(), QSize(12, 18));
  // Qt paints sibling widgets in the order of this list, so the higher index lies on top.
  const QObjectList& stack = Form1->GroupBox1->children();
  EXPECT_GT(stack.indexOf(Form1->Image2), stack.indexOf(Form1->Image1));
  EXPECT_EQ(Form1->Image2->Left(), 8);  // over key 0
}

TEST_F(MainWindow, TabMovesThroughTheEditAndTheThreeButtons) {
  // Each link of the chain is compared directly, so the window need not be shown or have focus.
  EXPECT_EQ(Form1->Edit_Roop->nextInFocusChain(), Form1->Button1);
  EXPECT_EQ(Form1->Button1->nextInFocusChain(), Form1->Button2);
  EXPECT_EQ(Form1->Button2->nextInFocusChain(), Form1->Button3);
  // The casts give the list one element type, which the loop needs.
  for (QWidget* w : {static_cast<QWidget*>(Form1->Label1), static_cast<QWidget*>(Form1->Label2),
                     static_cast<QWidget*>(Form1->Image1), static_cast<QWidget*>(Form1->Image2)}) {
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
  }
}

TEST_F(MainWindow, ConstructionOpensThePlayerFillsTheTableAndLeavesTheTimerSilent) {
  EXPECT_TRUE(Form1->Mid_Play->IsOpen());
  EXPECT_EQ(NoteTable.front(), 480);
  EXPECT_EQ(NoteTable.back(), 18630);
  // An interval of 0 is the resting state of this timer; pressing Button3 sets it to 100.
  EXPECT_EQ(Form1->Timer1->Interval(), 0);
  EXPECT_FALSE(Form1->Timer1->Ticking());
  audio_.Clock().RunFor(1000);
  EXPECT_EQ(Form1->Image2->Left(), 8);
}

TEST_F(MainWindow, ShowingItShowsTheIntroWindowFirst) {
  EXPECT_FALSE(Form2->isVisible());
  // Only Form1 is shown here, so Form2 must become visible as a consequence.
  Form1->Show();
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_TRUE(Form2->isVisible());
}

}  // namespace

// The caret in the count box blinks for ten seconds after the last thing the user did there,
// then holds still, and blinks again at the next key, click or focus.
TEST_F(MainWindow, TheCountBoxCaretStopsBlinkingTenSecondsAfterTheLastInput) {
  // Read before the edit box gets the focus, as the reference for the last check. On a desktop
  // whose carets never blink this is 0, and there would be no blinking to test.
  const int desktopFlash = QGuiApplication::styleHints()->cursorFlashTime();
  ASSERT_GT(desktopFlash, 0);
  TEdit* edit = Form1->Edit_Roop;
  Form1->Show();
  Form1->activateWindow();
  // A widget has the keyboard focus only while its window is the active one, so the window is
  // activated first and the pending events are run before hasFocus is asked.
  QApplication::setActiveWindow(Form1);
  edit->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(edit->hasFocus());

  EXPECT_TRUE(edit->CaretBlinks());
  // The two runs end 10 ms before the limit and 10 ms after it, so the caret must stop within
  // those 20 ms.
  audio_.Clock().RunFor(TEdit::kBlinkForMs - 10);
  EXPECT_TRUE(edit->CaretBlinks()) << "stopped early";
  audio_.Clock().RunFor(20);
  EXPECT_FALSE(edit->CaretBlinks());

  QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  // sendEvent delivers the key at once, without the event loop, so the caret can be checked on the
  // next line.
  QApplication::sendEvent(edit, &key);
  EXPECT_TRUE(edit->CaretBlinks()) << "a key did not wake the caret";
  audio_.Clock().RunFor(TEdit::kBlinkForMs / 2);
  QApplication::sendEvent(edit, &key);
  // With kBlinkForMs as T, this is T + 10 after the first key but only T/2 + 10 after the second,
  // so the caret must still blink. The next run reaches T + 10 after the second key, and it must
  // have stopped.
  audio_.Clock().RunFor(TEdit::kBlinkForMs / 2 + 10);
  EXPECT_TRUE(edit->CaretBlinks()) << "counted from the first key, not the last";
  audio_.Clock().RunFor(TEdit::kBlinkForMs / 2);
  EXPECT_FALSE(edit->CaretBlinks());

  // Other edit boxes and dialogs keep the desktop's blink.
  Form1->Button1->setFocus();
  QApplication::processEvents();
  // The flash time is one value for the whole application, so it must read as before once the edit
  // box has lost the focus, even though that box had stopped its caret.
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), desktopFlash);
}
