// SPDX-License-Identifier: GPL-3.0-or-later
#include "Keyboard.h"

namespace {

// Maps between pixels and keys by closed spans; both searches scan upward from key 0 and differ in
// which match wins on a shared border.
bool KeyCovers(int key, int x) {
  return kKeyWidth * key <= x && x <= kKeyWidth * key + kKeyWidth;
}

}  // namespace

std::optional<int> KeyAtX(int x) {
  std::optional<int> found;
  for (int key = 0; key < kKeyCount; ++key) {
    // No early return: at x = 25 key 0 matches first, then key 1 replaces it.
    if (KeyCovers(key, x)) found = key;
  }
  return found;
}

std::optional<int> KeyUnderPointer(int left) {
  for (int key = 0; key < kKeyCount; ++key) {
    if (KeyCovers(key, left)) return key;
  }
  return std::nullopt;
}

int PointerLeftForKey(int key) {
  const int a = kKeyWidth * key;
  const int b = a + kKeyWidth;
  // Key 2 gives 50 + 12 - 3 = 59, the half pixel dropped.
  return a + (b - a) / 2 - 3;
}
