// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// Geometry of the keyboard picture: KeyCount white keys (key 0 = lowest C at the left), each
// KeyWidth pixels wide. Key k covers 25k..25k+25, both ends included, so neighbours share
// their border pixel; nothing beyond 375 belongs to a key.

constexpr int kKeyCount = 15;
constexpr int kKeyWidth = 25;

// The key under a mouse position x in the keyboard picture's own pixels, none outside
// 0..375. A shared border pixel belongs to the right-hand key (KeyAtX(25) is 1).
std::optional<int> KeyAtX(int x);

// The key the pointer picture stands over, given its Left in its parent's pixels; none
// outside 0..375. A shared border pixel belongs to the left-hand key (KeyUnderPointer(25)
// is 0).
std::optional<int> KeyUnderPointer(int left);

// The pointer picture's Left that places it over key (0..KeyCount-1): 25*key + 9. Never a
// border value, so KeyUnderPointer(PointerLeftForKey(k)) == k.
int PointerLeftForKey(int key);
