// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWindow>

// Asks the window manager to leave a native window out of the taskbar and the pager
// (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER on X11), so that the application keeps one
// taskbar entry. Works on a window about to be mapped (through its property) and on a mapped
// one (through the window manager). Does nothing where the platform is not X11.
// Thread: the GUI thread.
void SkipTaskbarAndPager(WId window);
