// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Exception.h"
#include "SoundPreparation.h"
#include "TMediaPlayer.h"
#include "TempFolder.h"

namespace {

// Run with SDL_AUDIODRIVER naming a driver that does not exist: the real output cannot open.
TEST(NoAudioDevice, PreparationRaisesTheDeviceErrorAndLeavesNoFile) {
  TempFolder folder(TempFolder::kAsTmpdir);
  TMediaPlayer player;
  EXPECT_THAT([&] { PrepareSound(player); },
              testing::ThrowsMessage<EMCIDeviceError>(testing::HasSubstr("no-such-driver")));
  EXPECT_FALSE(player.IsOpen());
  EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
