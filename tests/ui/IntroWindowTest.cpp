// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "TButton.h"
#include "TLabel.h"
#include "TTimer.h"
#include "WindowFixture.h"

namespace {

using IntroWindow = WindowTest;

TEST_F(IntroWindow, IsBuiltHiddenAndTopmostWithItsNotice) {
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_TRUE(Form2->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Form2->Caption(), "Intro..");
  EXPECT_EQ(Form2->Button1->Caption(), "확인");
  EXPECT_EQ(Form2->Button1->geometry(), QRect(136, 91, 75, 28));
  EXPECT_EQ(Form2->Label1->geometry(), QRect(8, 8, 337, 81));
  const std::string notice = Form2->Label1->Caption();
  EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 4);
  EXPECT_NE(notice.back(), '\n');
  EXPECT_EQ(Form2->Timer1->Interval(), 100);
  EXPECT_TRUE(Form2->Timer1->Ticking());
}

TEST_F(IntroWindow, EveryTickCentresItOverTheMainWindowWithHalvesTruncated) {
  // Odd outer sizes, so that truncating the halves matters.
  Form2->resize(361, 165);
  if (Form2->Width() % 2 == 0) Form2->resize(Form2->width() + 1, Form2->height());
  if (Form2->Height() % 2 == 0) Form2->resize(Form2->width(), Form2->height() + 1);
  const int halfWidth = (Form2->Width() - 1) / 2;
  const int halfHeight = (Form2->Height() - 1) / 2;
  const auto centred = [&](int left, int top) {
    return QPoint(Form1->Width() / 2 - halfWidth + left, Form1->Height() / 2 - halfHeight + top);
  };

  Form1->move(193, 116);
  audio_.Clock().RunFor(100);
  EXPECT_EQ(QPoint(Form2->Left(), Form2->Top()), centred(193, 116));

  Form1->move(500, 300);  // the main window moved: the intro follows within a tick
  audio_.Clock().RunFor(100);
  EXPECT_EQ(QPoint(Form2->Left(), Form2->Top()), centred(500, 300));

  Form2->move(10, 10);  // dragged away: back within a tick
  audio_.Clock().RunFor(100);
  EXPECT_EQ(QPoint(Form2->Left(), Form2->Top()), centred(500, 300));
}

// For a while after it is shown the window keeps its outer size against the window manager's
// adjustments; a size the user gives it meanwhile is kept.
TEST_F(IntroWindow, AResizeByTheUserSoonAfterShowingIsKept) {
  // Real time, which the keeping of the size runs on.
  const auto settle = [this](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    audio_.Clock().RunFor(100);  // a tick re-centres it, which moves it
  };
  Form1->Show();
  ASSERT_TRUE(Form2->isVisible());
  settle(100);
  ASSERT_EQ(std::make_pair(Form2->Width(), Form2->Height()), std::make_pair(361, 165))
      << "the layout's outer size";

  // Through the native window, as the window system reports the user's drag of the frame.
  Form2->windowHandle()->resize(420, 230);
  for (int i = 0; i < 4; ++i) {
    settle(100);
    EXPECT_EQ(std::make_pair(Form2->width(), Form2->height()), std::make_pair(420, 230))
        << "after " << (i + 1) * 100 << " ms";
  }
  EXPECT_EQ(Form2->Left(), Form1->Width() / 2 - Form2->Width() / 2 + Form1->Left());
  EXPECT_EQ(Form2->Top(), Form1->Height() / 2 - Form2->Height() / 2 + Form1->Top());
}

TEST_F(IntroWindow, OkHidesItForGoodWhileItsTimerGoesOn) {
  Form1->Show();
  ASSERT_TRUE(Form2->isVisible());
  Form2->Button1->click();
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_TRUE(Form1->isVisible());
  Form1->move(400, 400);
  audio_.Clock().RunFor(300);
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_TRUE(Form2->Timer1->Ticking());
  EXPECT_EQ(Form2->Left(), Form1->Width() / 2 - Form2->Width() / 2 + Form1->Left());
}

}  // namespace
