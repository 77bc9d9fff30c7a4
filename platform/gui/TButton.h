// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

#include "GuiTypes.h"
#include "TControl.h"

// A push button. OnClick runs inside the application's event guard.
class TButton : public TControl<QPushButton> {
 public:
  explicit TButton(QWidget* parent);

  std::string Caption() const { return ToStdString(text()); }
  void SetCaption(const std::string& caption) { setText(ToQString(caption)); }

  TNotifyEvent OnClick;
};
