// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QSize>
#include <QWindow>
#include <optional>

// The widths of the frame the window manager has put around a native window, as it announces
// them (_NET_FRAME_EXTENTS on X11); none where it does not say or the platform is not X11.
// Thread: the GUI thread.
std::optional<QMargins> WindowManagerFrame(WId window);

// The size of a native window's client area as the display server has it, which can differ
// from what was last asked of it; none where it cannot be asked.
std::optional<QSize> NativeClientSize(WId window);
