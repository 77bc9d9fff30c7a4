// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuiTypes.h"
#include "NoteTable.h"
#include "QuizState.h"
#include "TForm.h"

class TButton;
class TEdit;
class TGroupBox;
class TImage;
class TLabel;
class TMediaPlayer;
class TTimer;

// The main window: the keyboard, the quiz controls and listen-to-all.
class TForm1 : public TForm {
 public:
  TMediaPlayer* Mid_Play;
  TGroupBox* GroupBox1;
  TEdit* Edit_Roop;
  TButton* Button1;
  TLabel* Label1;
  TImage* Image1;
  TImage* Image2;
  TLabel* Label2;
  TButton* Button2;
  TButton* Button3;
  TTimer* Timer1;

  // Start: draws and plays the number of questions typed in Edit_Roop.
  void Button1Click(TObject* Sender);
  // Moves the pointer over the key under the mouse (not while listen-to-all runs).
  void Image1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  // Plays and records the key under the pointer.
  void Image1Click(TObject* Sender);
  // Listen again: replays the current questions.
  void Button2Click(TObject* Sender);
  // Listen to all: switches play-all on or off.
  void Button3Click(TObject* Sender);
  // Play-all follower: moves the pointer to the sounding key, ends after the last one.
  void Timer1Timer(TObject* Sender);
  // Shows the intro window.
  void FormShow(TObject* Sender);

  // Builds the window, prepares the sound, seeds the key drawing and fills NoteTable.
  explicit TForm1(TApplication* owner);
  ~TForm1() override;

 private:
  // Switches play-all's flag and tells assistive tools that the keys changed availability.
  void SetPlayAll(bool on);
};

extern TForm1* Form1;
// Where each key's note lies in the recording, in ms; filled when the main window is built.
extern NoteTimes NoteTable;
// The questions, answers and counters of the one quiz of the program.
extern QuizState Quiz;
