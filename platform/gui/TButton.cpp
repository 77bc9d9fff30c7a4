// SPDX-License-Identifier: GPL-3.0-or-later
#include "TButton.h"

#include "EventGuard.h"

// Forwards Qt's click signal to OnClick, looked up at each click, so it may be assigned later.
TButton::TButton(QWidget* parent) : TControl<QPushButton>(parent) {
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) RunGuarded([this] { OnClick(this); });
  });
}
