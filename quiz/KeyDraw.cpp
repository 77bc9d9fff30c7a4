// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyDraw.h"

#include <ctime>
#include <random>

#include "Keyboard.h"

namespace {

// One engine shared by seeding and drawing; until it is seeded, it yields the same default
// sequence in every run.
std::mt19937 gEngine;

}  // namespace

void SeedKeyDraw() {
  SeedKeyDraw(static_cast<unsigned>(std::time(nullptr)));
}

void SeedKeyDraw(unsigned seed) {
  gEngine.seed(seed);
}

int DrawKey() {
  return static_cast<int>(gEngine() % kKeyCount);
}
