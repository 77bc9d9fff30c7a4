// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class TMediaPlayer;

// Plays one second of player's recording from startMs (ms in the recording): seeks, plays,
// blocks the calling thread for 1000 ms with Sleep (the clock in force), stops. The player is
// left stopped about 1000 ms past startMs. Raises EMCIDeviceError "No MCI device open" when
// the player is not open; nothing else. Thread: GUI.
void PlayNote(TMediaPlayer& player, int startMs);
