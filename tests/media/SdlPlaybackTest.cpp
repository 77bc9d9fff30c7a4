// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace
