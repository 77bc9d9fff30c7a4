// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include <exception>

#include "Accessibility.h"
#include "Clock.h"
#include "KeyDraw.h"
#include "KeyNames.h"
#include "Keyboard.h"
#include "PlayNote.h"
#include "SoundPreparation.h"
#include "StrToInt.h"
#include "TApplication.h"
#include "TButton.h"
#include "TEdit.h"
#include "TGroupBox.h"
#include "TImage.h"
#include "TLabel.h"
#include "TMediaPlayer.h"
#include "TTimer.h"
#include "Unit1Layout.h"
#include "Unit2.h"

TForm1* Form1 = nullptr;
NoteTimes NoteTable{};
QuizState Quiz{};

namespace {
const std::string kListenToAll = "전부듣기";
const std::string kStopListening = "그만듣기";

// Names the edit box by its label, shows the keyboard as fifteen buttons whose Press points at
// the key and clicks, hides the pointer and makes the result line live. No key is handled.
// While play-all moves the pointer the mouse cannot point at a key, so the buttons are
// unavailable then.
void ExposeToAssistiveTools(TForm1& form) {
  form.Label1->SetFocusControl(form.Edit_Roop);
  form.Label2->SetLive(true);
  // The pointer only mirrors the keys, which are buttons of their own.
  HideFromAssistiveTools(form.Image2);
  form.Image1->setAccessibleName(QStringLiteral("건반"));
  std::vector<AccessibleButton> keys;
  for (int key = 0; key < kKeyCount; ++key) {
    const QRect area(kKeyWidth * key, 0, kKeyWidth, form.Image1->Height());
    // As the mouse does: point at the key, then click.
    keys.push_back({QString::fromStdString(KeyName(key)), area,
                    [&form, area] {
                      form.Image1MouseMove(form.Image1, 0, area.center().x(), area.center().y());
                      form.Image1Click(form.Image1);
                    },
                    [] { return Quiz.PlayAllActive != 1; }});
  }
  ExposeAsButtons(form.Image1, std::move(keys));
}
}  // namespace

TForm1::TForm1(TApplication* owner) : TForm(owner, kForm1Layout) {
  Mid_Play = MediaPlayer("Mid_Play");
  GroupBox1 = Component<TGroupBox>("GroupBox1");
  Edit_Roop = Component<TEdit>("Edit_Roop");
  Button1 = Component<TButton>("Button1");
  Label1 = Component<TLabel>("Label1");
  Image1 = Component<TImage>("Image1");
  Image2 = Component<TImage>("Image2");
  Label2 = Component<TLabel>("Label2");
  Button2 = Component<TButton>("Button2");
  Button3 = Component<TButton>("Button3");
  Timer1 = Component<TTimer>("Timer1");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
  Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };
  Button3->OnClick = [this](TObject* sender) { Button3Click(sender); };
  Image1->OnClick = [this](TObject* sender) { Image1Click(sender); };
  Image1->OnMouseMove = [this](TObject* sender, TShiftState shift, int x, int y) {
    Image1MouseMove(sender, shift, x, y);
  };
  Image2->OnClick = [this](TObject* sender) { Image1Click(sender); };
  Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
  ExposeToAssistiveTools(*this);

  PrepareSound(*Mid_Play);
  SeedKeyDraw();
  FillNoteTable(NoteTable);
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  const int count = StrToInt(Edit_Roop->Text());
  if (!Quiz.BeginQuiz(count)) return;
  while (Quiz.RemainingCount != 0) {
    const int key = Quiz.DrawQuestion();
    PlayNote(*Mid_Play, NoteTable[key]);
    --Quiz.RemainingCount;
  }
}

void TForm1::Button2Click(TObject* /*Sender*/) {
  const int count = Quiz.QuestionCount;
  for (int i = 0; i < count; ++i) PlayNote(*Mid_Play, NoteTable[Quiz.Questions[i]]);
}

void TForm1::Image1MouseMove(TObject* /*Sender*/, TShiftState /*Shift*/, int X, int /*Y*/) {
  if (Quiz.PlayAllActive == 1) return;
  if (const auto key = KeyAtX(X)) Image2->SetLeft(PointerLeftForKey(*key));
}

void TForm1::Image1Click(TObject* /*Sender*/) {
  const auto key = KeyUnderPointer(Image2->Left());
  if (!key) return;
  PlayNote(*Mid_Play, NoteTable[*key]);
  if (const auto sentence = Quiz.RecordAnswer(*key)) Label2->SetCaption(*sentence);
}

void TForm1::Button3Click(TObject* /*Sender*/) {
  const bool switchOn = Button3->Caption() == kListenToAll;
  Mid_Play->SetPosition(0);
  if (switchOn) {
    SetPlayAll(true);
    // Whether or not the sound starts, the mode is on: the follower runs, and the button offers
    // to switch it off (a mode on without sound is stalled, as any other).
    std::exception_ptr failure;
    try {
      Mid_Play->Play();
    } catch (...) {
      failure = std::current_exception();
    }
    Timer1->SetInterval(100);
    Button3->SetCaption(kStopListening);
    if (failure) std::rethrow_exception(failure);
  } else {
    SetPlayAll(false);
    try {
      Mid_Play->Stop();
    } catch (...) {
      Timer1->SetInterval(0);
      throw;
    }
    Timer1->SetInterval(0);
    Button3->SetCaption(kListenToAll);
  }
}

void TForm1::SetPlayAll(bool on) {
  Quiz.PlayAllActive = on ? 1 : 0;
  // The keys' availability follows the mode (see ExposeToAssistiveTools).
  AnnounceAvailabilityChange(Image1);
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  const int lastKey = kKeyCount - 1;
  for (int key = 0; key < kKeyCount; ++key) {
    // Each comparison reads the position afresh, as the player moves on meanwhile.
    if (Mid_Play->Position() < NoteTable[key]) continue;
    if (Mid_Play->Position() > NoteTable[key + 1]) continue;
    Image2->SetLeft(PointerLeftForKey(key));
    if (key == lastKey) {
      Application->ProcessMessages();
      Sleep(1000);
      Mid_Play->SetPosition(0);
      Mid_Play->Stop();
      Timer1->SetInterval(0);
      SetPlayAll(false);
      Button3->SetCaption(kListenToAll);
    }
  }
}

void TForm1::FormShow(TObject* /*Sender*/) {
  Form2->Show();
}
