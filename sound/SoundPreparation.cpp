#include "SoundPreparation.h"

#include "FileUtils.h"
#include "TExclusiveFile.h"
#include "TMediaPlayer.h"
#include "TResourceStream.h"

void PrepareSound(TMediaPlayer& player, const std::string& resourceName) {
  std::string path;
  {
    const TResourceStream stream(HInstance, resourceName, RT_RCDATA);
    TExclusiveFile file = TExclusiveFile::CreateTemporary("eumgam-", ".mp3");
    path = file.Path();
    stream.SaveToFile(file);
    file.Close();
  }
  player.SetFileName(path);
  player.Open();
  DeleteFile(path);
}
