// SPDX-License-Identifier: GPL-3.0-or-later
#include "Keyboard.h"

namespace {

bool KeyCovers(int key, int x) {
  return KeyWidth * key <= x && x <= KeyWidth * key + KeyWidth;
}

}  // namespace

std::optional<int> KeyAtX(int x) {
  std::optional<int> found;
  for (int key = 0; key < KeyCount; ++key) {
    if (KeyCovers(key, x)) found = key;
  }
  return found;
}

std::optional<int> KeyUnderPointer(int left) {
  for (int key = 0; key < KeyCount; ++key) {
    if (KeyCovers(key, left)) return key;
  }
  return std::nullopt;
}

int PointerLeftForKey(int key) {
  const int a = KeyWidth * key;
  const int b = a + KeyWidth;
  return a + (b - a) / 2 - 3;
}
