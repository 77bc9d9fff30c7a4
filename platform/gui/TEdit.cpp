// SPDX-License-Identifier: GPL-3.0-or-later
#include "TEdit.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace {
// Edit boxes read the blink period from the style hints, and follow its changes.
void SetFlashTime(int ms) {
  QStyleHints* hints = QGuiApplication::styleHints();
  if (hints->cursorFlashTime() != ms) hints->setCursorFlashTime(ms);
}
}  // namespace

TEdit::TEdit(QWidget* parent)
    : TControl<QLineEdit>(parent), flash_ms_(QGuiApplication::styleHints()->cursorFlashTime()) {}

TEdit::~TEdit() {
  // The flash time belongs to the whole application, so a box destroyed while focused must put it
  // back for the others.
  if (hasFocus()) SetFlashTime(flash_ms_);
}

bool TEdit::CaretBlinks() const {
  return hasFocus() && QGuiApplication::styleHints()->cursorFlashTime() > 0;
}

void TEdit::BlinkAgain() {
  SetFlashTime(flash_ms_);
  if (flash_ms_ <= 0) return;
  try {
    // A new handle replaces the old one, so the wait starts afresh: with keys at 0 s and 4 s, the
    // caret holds still at 14 s.
    blink_timeout_ = CurrentClock().StartTimer(kBlinkForMs, [this] { HoldStill(); });
  } catch (...) {
    // No timer to spare: the caret just goes on blinking.
    blink_timeout_.reset();
  }
}

void TEdit::HoldStill() {
  // Timers repeat, so the handle is dropped at the first tick.
  blink_timeout_.reset();
  SetFlashTime(0);
}

void TEdit::focusInEvent(QFocusEvent* event) {
  BlinkAgain();
  QLineEdit::focusInEvent(event);
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  // The timer goes first: a tick after the focus has left would stop the caret of whichever box
  // has it now.
  blink_timeout_.reset();
  SetFlashTime(flash_ms_);
  QLineEdit::focusOutEvent(event);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  BlinkAgain();
  QLineEdit::keyPressEvent(event);
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  BlinkAgain();
  QLineEdit::mousePressEvent(event);
}

void TEdit::inputMethodEvent(QInputMethodEvent* event) {
  BlinkAgain();
  QLineEdit::inputMethodEvent(event);
}
