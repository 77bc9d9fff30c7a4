// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioDriverChoice.h"

namespace {

using testing::ElementsAre;
using Drivers = std::vector<std::string>;

// As Debian 12's SDL 2.26 lists them.
const Drivers kSdlDrivers = {"pulseaudio", "alsa", "sndio", "pipewire", "dsp", "disk", "dummy"};

TEST(AudioDriversToTry, EveryRealDriverInSdlsOrderUnlessTheUserChose) {
  struct Case {
    const char* userChoice;
    Drivers expected;
  };
  for (const Case& c : {
           Case{"", {"pulseaudio", "alsa", "sndio", "pipewire", "dsp"}},
           // The user's choice is SDL's to read, lists and test drivers included.
           Case{"pipewire", {"pipewire"}},
           Case{"disk", {"disk"}},
           Case{"pipewire,alsa", {"pipewire,alsa"}},
           Case{"no-such-driver", {"no-such-driver"}},
       }) {
    SCOPED_TRACE(c.userChoice);
    EXPECT_EQ(AudioDriversToTry(kSdlDrivers, c.userChoice), c.expected);
  }
  EXPECT_TRUE(AudioDriversToTry({"disk", "dummy"}, "").empty());
}

// A PipeWire desktop without pipewire-pulse and without PipeWire's ALSA plugin: PulseAudio
// does not start, ALSA starts but has no device, PipeWire opens.
TEST(TryAudioDrivers, GoesOnUntilADriverOpensAndStopsThere) {
  Drivers tried;
  const auto attempts =
      TryAudioDrivers({"pulseaudio", "alsa", "pipewire", "dsp"}, [&](const std::string& driver) {
        tried.push_back(driver);
        if (driver == "pulseaudio") return AudioDriverAttempt{"", "does not start: refused"};
        if (driver == "alsa") return AudioDriverAttempt{"alsa", "No such file or directory"};
        return AudioDriverAttempt{driver, ""};
      });
  EXPECT_THAT(tried, ElementsAre("pulseaudio", "alsa", "pipewire"));
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(attempts[0].driver, "pulseaudio");  // named even when it reported no name
  EXPECT_TRUE(attempts.back().error.empty());
}

TEST(TryAudioDrivers, WhenNoneOpensTheErrorNamesEachDriverAndItsReason) {
  const auto attempts =
      TryAudioDrivers({"pulseaudio", "alsa", "pipewire"}, [](const std::string& driver) {
        return AudioDriverAttempt{driver, "no " + driver + " here"};
      });
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(DescribeAudioDriverFailures(attempts),
            "Cannot open an audio device (driver pulseaudio: no pulseaudio here; driver alsa: no "
            "alsa here; driver pipewire: no pipewire here)");
  EXPECT_EQ(DescribeAudioDriverFailures({}),
            "Cannot open an audio device (no audio driver to try)");
}

}  // namespace
