// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

class TMediaPlayer;

// The recording every note comes from: a raw data resource of the program.
inline constexpr const char* kSoundResourceName = "PianoSound";

// Opens player on the recording carried as resource `resourceName`, in this order: the
// resource is copied whole into a new temporary file (exclusive, owner-only, random name with
// the ".mp3" extension), the player's FileName is set to that file and opened, and the file
// is deleted again (a failed deletion is ignored; the player has decoded it all).
// Raises, and runs no later step, on:
//   EResNotFound    "Resource <name> not found"
//   EFCreateError   "Cannot create file <path>"
//   EWriteError     "Stream write error"
//   EMCIDeviceError from Open.
// The file is removed on those failures too, and when SIGINT, SIGTERM or SIGHUP ends the
// process during the preparation; nothing of it is left in the temporary folder.
// Thread: GUI.
void PrepareSound(TMediaPlayer& player, const std::string& resourceName = kSoundResourceName);
