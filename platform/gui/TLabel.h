// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

#include "TControl.h"

// A line (or lines) of text drawn from the top-left corner; takes no focus.
class TLabel : public TControl<QLabel> {
 public:
  explicit TLabel(QWidget* parent);

  std::string Caption() const { return ToStdString(text()); }
  // A live label tells assistive tools of every caption set, a repeated one included, so that
  // they read it out; other labels only of changes.
  void SetCaption(const std::string& caption);

  // The control this label names: assistive tools take the label's text as its name.
  void SetFocusControl(QWidget* control) { setBuddy(control); }
  void SetLive(bool live) { live_ = live; }

 protected:
  // Lines that would not fit at the face's own line spacing are drawn closer together, so
  // that a notice laid out for a compact face keeps all its lines with a taller fallback face.
  void paintEvent(QPaintEvent* event) override;

 private:
  bool live_ = false;
};
