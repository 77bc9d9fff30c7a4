// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Runs one event handler. An exception that leaves it is shown by the application's exception
// display and goes no further, so no exception ever unwinds through Qt's frames.
// Thread: the GUI thread.
void RunGuarded(const std::function<void()>& handler) noexcept;
