// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsServices.h"

#include "TForm.h"

bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, unsigned flags) {
  (void)x;
  (void)y;
  (void)cx;
  (void)cy;
  if (!window) return false;
  if (insertAfter == HWND_TOPMOST) {
    const bool wasVisible = window->isVisible();
    window->setAttribute(Qt::WA_ShowWithoutActivating, (flags & SWP_NOACTIVATE) != 0);
    // Changing window flags hides a shown window; a hidden one stays hidden.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    (void)window->winId();  // the flag change let the native window go; the handle stays valid
    if (wasVisible) window->show();
  }
  return true;
}
