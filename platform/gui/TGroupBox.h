// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>

#include "TControl.h"

// A framed group with a caption; its children count their positions from its top-left corner.
class TGroupBox : public TControl<QGroupBox> {
 public:
  explicit TGroupBox(QWidget* parent) : TControl<QGroupBox>(parent) {}

  std::string Caption() const { return ToStdString(title()); }
  void SetCaption(const std::string& caption) { setTitle(ToQString(caption)); }
};
