// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuiTypes.h"

// Makes the window topmost (insertAfter == HWND_TOPMOST) without showing or activating it. The
// position and size given must be the window's current ones; it stays where it is. Returns
// whether the handle named a window.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, unsigned flags);
