// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

// Stand-ins for the names the window code is written against.

// Every event handler receives the object that raised the event.
using TObject = QObject;

// Keys and buttons held during a mouse event.
enum class TShiftStateFlag {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32
};
using TShiftState = int;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

class TForm;
// A window handle is the form itself.
using HWND = TForm*;
inline HWND const HWND_TOPMOST = nullptr;
inline constexpr unsigned SWP_NOACTIVATE = 0x10;

using LPSTR = char*;
inline constexpr int SW_SHOWNORMAL = 1;
