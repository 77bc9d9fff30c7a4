// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayNote.h"

#include "Clock.h"
#include "TMediaPlayer.h"

// Seeks first, then lets the current clock's Sleep set the length between Play and Stop.
void PlayNote(TMediaPlayer& player, int startMs) {
  player.SetPosition(startMs);
  player.Play();
  Sleep(1000);
  player.Stop();
}
