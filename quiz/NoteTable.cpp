// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTable.h"

namespace {

constexpr int FirstNoteMs = 480;
constexpr int NoteSpacingMs = 1210;

}  // namespace

void FillNoteTable(NoteTimes& table) {
  table[0] = FirstNoteMs;
  for (int i = 1; i < NoteTableSize; ++i) table[i] = table[i - 1] + NoteSpacingMs;
}

bool NoteContains(const NoteTimes& table, int key, int ms) {
  if (key < 0 || key + 1 >= NoteTableSize) return false;
  return table[key] <= ms && ms <= table[key + 1];
}
