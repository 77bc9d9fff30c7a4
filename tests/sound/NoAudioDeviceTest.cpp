// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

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

// A machine with no sound at all: no PulseAudio or PipeWire server to reach, ALSA without a
// device. With no driver chosen every real driver is tried, and the error says what each
// one answered.
TEST(NoAudioDevice, WithNoSoundAtAllTheErrorNamesEveryDriverTriedAndWhy) {
  const TempFolder nowhere;
  TempFolder folder(TempFolder::kAsTmpdir);
  const std::filesystem::path alsaConfig = nowhere.Path() / "asound.conf";
  std::ofstream(alsaConfig).flush();
  ::unsetenv("SDL_AUDIODRIVER");
  ::setenv("PULSE_SERVER", ("unix:" + (nowhere.Path() / "native").string()).c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", alsaConfig.c_str(), 1);  // empty: no autospawn either
  ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
  ::setenv("PIPEWIRE_RUNTIME_DIR", nowhere.Path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", nowhere.Path().c_str(), 1);
  ::unsetenv("PIPEWIRE_REMOTE");

  TMediaPlayer player;
  try {
    PrepareSound(player);
    FAIL() << "the sound was prepared without a device";
  } catch (const EMCIDeviceError& e) {
    const std::string text = e.what();
    EXPECT_THAT(text, testing::StartsWith("Cannot open an audio device (driver pulseaudio: "));
    for (const char* driver : {"; driver alsa: ", "; driver pipewire: "}) {
      EXPECT_THAT(text, testing::HasSubstr(driver));
    }
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("driver none")));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("dummy")));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("disk")));
    std::cout << text << "\n";
  }
  EXPECT_FALSE(player.IsOpen());
  EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
