// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The random draw of quiz keys. One generator for the program. Thread: the GUI thread only.

// Seeds the generator from the current calendar time in seconds; called once per run.
void SeedKeyDraw();
// Seeds the generator with seed, for a reproducible sequence.
void SeedKeyDraw(unsigned seed);
// The next key, 0..14: the generator's next value modulo 15. Keys may repeat.
int DrawKey();
