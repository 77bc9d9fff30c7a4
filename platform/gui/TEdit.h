// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <memory>

#include "Clock.h"
#include "TControl.h"

// A one-line edit box. Its caret blinks while the user may be about to type and then holds
// still, as desktops' own edit boxes do (GNOME's after 10 s): a window left open with the focus
// here would otherwise wake the program twice a second for as long as it runs.
class TEdit : public TControl<QLineEdit> {
 public:
  static constexpr int kBlinkForMs = 10000;

  explicit TEdit(QWidget* parent);
  ~TEdit() override;

  std::string Text() const { return ToStdString(text()); }
  void SetText(const std::string& value) { setText(ToQString(value)); }
  // Whether the caret still blinks (while the box has the focus).
  bool CaretBlinks() const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void BlinkAgain();
  void HoldStill();

  int flash_ms_;  // the desktop's blink period
  std::unique_ptr<ClockTimer> blink_timeout_;
};
