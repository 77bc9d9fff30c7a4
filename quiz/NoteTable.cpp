// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTable.h"

namespace {

// Builds the boundaries as a running sum and tests a time against two neighbouring ones.
constexpr int kFirstNoteMs = 480;
constexpr int kNoteSpacingMs = 1210;

}  // namespace

void FillNoteTable(NoteTimes& table) {
  table[0] = kFirstNoteMs;
  for (int i = 1; i < kNoteTableSize; ++i) table[i] = table[i - 1] + kNoteSpacingMs;
}

bool NoteContains(const NoteTimes& table, int key, int ms) {
  // The span needs entry key + 1, so key 15 is refused although table[15] exists.
  if (key < 0 || key + 1 >= kNoteTableSize) return false;
  return table[key] <= ms && ms <= table[key + 1];
}
