#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Exception.h"
#include "SoundPreparation.h"
#include "TMediaPlayer.h"
#include "TempFolder.h"

namespace {

// Run with SDL_AUDIODRIVER naming a driver that does not exist: the real output cannot open.
TEST(NoAudioDevice, PreparationRaisesTheDeviceErrorAndLeavesTheFile) {
  TempFolder folder;
  TMediaPlayer player;
  try {
    PrepareSound(player);
    ADD_FAILURE() << "prepared";
  } catch (const EMCIDeviceError& e) {
    EXPECT_THAT(e.Message(), testing::HasSubstr("no-such-driver"));
  }
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(folder.Files().size(), 1u);
}

}  // namespace
