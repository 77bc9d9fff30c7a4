// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuiTypes.h"
#include "TForm.h"

class TButton;
class TLabel;
class TTimer;

// The intro window: a notice shown at start-up that stays centred over the main window.
class TForm2 : public TForm {
 public:
  TLabel* Label1;
  TButton* Button1;
  TTimer* Timer1;

  // Closes (hides) the window.
  void Button1Click(TObject* Sender);
  // Centres the window over the main window: Top first, then Left.
  void Timer1Timer(TObject* Sender);

  explicit TForm2(TApplication* owner);
};

extern TForm2* Form2;
