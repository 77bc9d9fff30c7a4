// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPreparation.h"

#include "TExclusiveFile.h"
#include "TMediaPlayer.h"
#include "TResourceStream.h"
#include "TemporaryFileGuard.h"

void PrepareSound(TMediaPlayer& player, const std::string& resourceName) {
  // A failed start must cost the user nothing: the file goes on every path out of here,
  // a terminating signal included.
  TemporaryFileGuard soundFile;
  {
    const TResourceStream stream(HInstance, resourceName, RT_RCDATA);
    TExclusiveFile file = soundFile.CreateTemporary("eumgam-", ".mp3");
    stream.SaveToFile(file);
    file.Close();
  }
  player.SetFileName(soundFile.Path());
  player.Open();
  soundFile.Remove();
}
