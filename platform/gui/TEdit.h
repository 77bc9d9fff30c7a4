// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

#include "TControl.h"

// A one-line edit box.
class TEdit : public TControl<QLineEdit> {
 public:
  explicit TEdit(QWidget* parent) : TControl<QLineEdit>(parent) {}

  std::string Text() const { return ToStdString(text()); }
  void SetText(const std::string& value) { setText(ToQString(value)); }
};
