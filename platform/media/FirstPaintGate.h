// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

// Background work that would compete with the first window for the CPU waits until that window
// has painted: on two cores the rest of the recording's decode, started with the window still
// being built, delays its first frame by a few milliseconds. Only a program with windows arms
// the gate; elsewhere (the tests without windows, the tools) nothing waits.
namespace first_paint {

// Called once at start-up, before any window is made.
void Arm();
// The first window has painted, or the program needs the work now: nothing waits any more.
void Open();
// Returns when the gate is open or was never armed, or after limit at the latest.
void WaitAtMost(std::chrono::milliseconds limit);

}  // namespace first_paint
