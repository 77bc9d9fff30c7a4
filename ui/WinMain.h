// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuiTypes.h"
#include "TResourceStream.h"

// The program's entry, called once the application object exists: creates the main window and
// the intro window and runs the message loop. A failure during start-up is shown in one error
// box. Always returns 0.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
