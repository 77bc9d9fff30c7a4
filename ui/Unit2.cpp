// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit2.h"

#include "Accessibility.h"
#include "TButton.h"
#include "TLabel.h"
#include "TTimer.h"
#include "Unit1.h"
#include "Unit2Layout.h"
#include "WindowsServices.h"

// Fills the notice window once in its constructor; after that a timer, set to 100 ms in the
// layout, keeps placing it over Form1, so it follows when the main window moves.
TForm2* Form2 = nullptr;

namespace {
const char* const kNotice =
    "절대음감을 기르는 연습 프로그램입니다.\n"
    "노드수를 넣고 [시작]을 누르면 음이 울립니다.\n"
    "들은 순서대로 건반을 눌러 답하세요.\n"
    "[다시듣기]: 문제를 한 번 더 듣습니다.\n"
    "[전부듣기]: 모든 음을 차례로 듣습니다.";
}  // namespace

TForm2::TForm2(TApplication* owner) : TForm(owner, kForm2Layout) {
  Label1 = Component<TLabel>("Label1");
  Button1 = Component<TButton>("Button1");
  Timer1 = Component<TTimer>("Timer1");
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
  Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };

  Label1->SetCaption(kNotice);
  // A notice: assistive tools read an alert's text when it appears.
  SetAccessibleRole(this, QAccessible::AlertMessage);
  setAccessibleDescription(QString::fromUtf8(kNotice));
  // Passes the window's current bounds, so only its stacking changes, and leaves the focus where
  // it is.
  SetWindowPos(Handle(), HWND_TOPMOST, Left(), Top(), Width(), Height(), SWP_NOACTIVATE);
}

void TForm2::Button1Click(TObject* /*Sender*/) {
  Form2->Close();
}

void TForm2::Timer1Timer(TObject* /*Sender*/) {
  // Division by 2 rounds toward zero, as integer division does.
  if (!Form1) return;
  // Each height is halved separately: with Form1 200 high at top 116 and this window 165 high, Top
  // becomes 100 - 82 + 116 = 134.
  SetTop(Form1->Height() / 2 - Form2->Height() / 2 + Form1->Top());
  if (!Form1) return;
  SetLeft(Form1->Width() / 2 - Form2->Width() / 2 + Form1->Left());
}
