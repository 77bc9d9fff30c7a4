// SPDX-License-Identifier: GPL-3.0-or-later
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "AudioFormat.h"
#include "FadeRamp.h"
#include "Mp3Decoder.h"
#include "SdlAudioOutput.h"
#include "TMediaPlayer.h"
#include "TempFolder.h"

namespace {

using Samples = std::vector<std::int16_t>;

std::ptrdiff_t FirstSound(const Samples& samples, std::size_t from) {
  const auto it = std::find_if(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                               [](std::int16_t s) { return s != 0; });
  return it - samples.begin();
}

// Real time, real SDL: the disk driver writes exactly what the device was handed, so no sound
// server is needed and the file can be compared with the decoded recording.
TEST(SdlPlayback, TheDeviceIsHandedTheRecordingFromThePosition) {
  const TempFolder folder;
  const std::filesystem::path raw = folder.Path() / "out.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);

  constexpr int kStartMs = 6530;
  constexpr int kPlayMs = 600;
  {
    TMediaPlayer player;
    player.SetFileName(EUMGAM_RECORDING);
    player.Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    player.SetPosition(kStartMs);
    player.Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPlayMs));
    player.Stop();
    const int stoppedAt = player.Position();
    EXPECT_GE(stoppedAt, kStartMs + kPlayMs / 2);
    EXPECT_LE(stoppedAt, kStartMs + kPlayMs * 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(player.Position(), stoppedAt);
  }

  // The device closes on a thread of its own; the file is complete once it has.
  SdlAudioOutput::WaitForClosedDevices();
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  Samples written(bytes.size() / sizeof(std::int16_t));
  std::copy_n(bytes.data(), written.size() * sizeof(std::int16_t),
              reinterpret_cast<char*>(written.data()));

  const Samples& recording = Mp3Decoder().DecodeFile(EUMGAM_RECORDING).samples;
  const std::size_t start = FrameAtMs(kStartMs) * kChannels;
  // The driver wrote silence before Play; line the first sound it wrote up with the first
  // sound of the recording from the start position.
  const std::ptrdiff_t soundInRecording = FirstSound(recording, start);
  const std::ptrdiff_t soundWritten = FirstSound(written, 0);
  ASSERT_LT(soundWritten, static_cast<std::ptrdiff_t>(written.size())) << "nothing was played";
  const std::ptrdiff_t playStart =
      soundWritten - (soundInRecording - static_cast<std::ptrdiff_t>(start));
  ASSERT_GE(playStart, 0);
  ASSERT_EQ(playStart % kChannels, 0);

  // From there on, the recording, for as long as the player ran; stopped mid-note, the
  // recording fading out for a few ms (never louder than it); then silence.
  const auto played = static_cast<std::ptrdiff_t>(std::min<std::size_t>(
      written.size() - static_cast<std::size_t>(playStart), recording.size() - start));
  std::ptrdiff_t same = 0;
  while (same < played && written[playStart + same] == recording[start + same]) ++same;
  EXPECT_GE(same, FramesInMs(kPlayMs / 2) * kChannels);
  const std::ptrdiff_t fade = std::min<std::ptrdiff_t>(FadeRamp::kFrames * kChannels,
                                                       std::ssize(written) - playStart - same);
  for (std::ptrdiff_t i = same; i < same + fade; ++i) {
    ASSERT_LE(std::abs(written[playStart + i]), std::abs(recording[start + i]))
        << "louder than the recording while fading out, " << i / kChannels << " frames in";
  }
  EXPECT_TRUE(std::all_of(written.begin() + playStart + same + fade, written.end(),
                          [](std::int16_t s) { return s == 0; }))
      << "the device was handed something else than the recording after " << same / kChannels
      << " frames";
}

class Silence final : public AudioSource {
 public:
  bool Render(std::int64_t /*firstFrame*/, std::int16_t* out,
              std::size_t frames) noexcept override {
    std::fill_n(out, frames * kChannels, std::int16_t{0});
    return false;
  }
};

std::string Hint(const char* name) {
  const char* value = SDL_GetHint(name);
  return value ? value : "(none)";
}

// What SDL's drivers give mixers when they open the device: the program's own names, unless
// the user set one in the environment (SDL_APP_NAME included, which SDL falls back on).
TEST(SdlPlayback, TheStreamIsNamedForMixersUnlessTheUserNamedIt) {
  const TempFolder folder;
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", (folder.Path() / "out.raw").c_str(), 1);
  struct Case {
    const char* variable;
    const char* appName;
    const char* streamName;
    const char* role;
  };
  for (const Case& c : {
           Case{nullptr, "eumgam", "Piano notes", "Music"},
           Case{"SDL_AUDIO_DEVICE_APP_NAME", "mine", "Piano notes", "Music"},
           Case{"SDL_APP_NAME", "(none)", "Piano notes", "Music"},
           Case{"SDL_AUDIO_DEVICE_STREAM_NAME", "eumgam", "mine", "Music"},
           Case{"SDL_AUDIO_DEVICE_STREAM_ROLE", "eumgam", "Piano notes", "mine"},
           Case{nullptr, "eumgam", "Piano notes", "Music"},
       }) {
    SCOPED_TRACE(c.variable ? c.variable : "none set");
    if (c.variable) ::setenv(c.variable, "mine", 1);
    {
      Silence silence;
      const SdlAudioOutput output(silence);
      EXPECT_EQ(Hint(SDL_HINT_AUDIO_DEVICE_APP_NAME), c.appName);
      EXPECT_EQ(Hint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME), c.streamName);
      EXPECT_EQ(Hint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE), c.role);
    }
    if (c.variable) ::unsetenv(c.variable);
  }
}

// Every driver opens with the one fixed buffer that holds, or the size asked for.
TEST(SdlPlayback, DriversOpenWithTheFixedBufferOrTheSizeAskedFor) {
  const TempFolder folder;
  ::setenv("SDL_DISKAUDIOFILE", (folder.Path() / "out.raw").c_str(), 1);
  for (const char* driver : {"disk", "dummy"}) {
    SCOPED_TRACE(driver);
    ::setenv("SDL_AUDIODRIVER", driver, 1);
    Silence silence;
    EXPECT_EQ(SdlAudioOutput(silence).BufferFrames(), SdlAudioOutput::kBufferFrames);
    EXPECT_EQ(SdlAudioOutput(silence, 512).BufferFrames(), 512);
    EXPECT_FALSE(SdlAudioOutput(silence).CanCork());
  }
}

}  // namespace
