// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

// Where each key's note lies in the recording, in ms from its start: entry k (0..14) is
// where key k's note begins, entry k+1 where its span ends; entry 15 only closes key 14.
constexpr int kNoteTableSize = 16;
using NoteTimes = std::array<int, kNoteTableSize>;

// Fills table with 480, 1690, ..., 18630 (480 + 1210*k).
void FillNoteTable(NoteTimes& table);

// Whether ms lies in key's span, table[key] <= ms <= table[key+1]; a time on an inner
// boundary lies in both neighbours. False for a key outside 0..14.
bool NoteContains(const NoteTimes& table, int key, int ms);
