// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "AudioFormat.h"

// A whole recording decoded to memory, in the format of AudioFormat.h, with what the
// decoder saw of the stream it came from.
struct PcmAudio {
  struct StreamInfo {
    int sampleRate = 0;  // Hz, before any conversion
    int channels = 0;    // 1 or 2, before any conversion
    bool jointStereo = false;
    int mpegVersion = 0;  // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;
    int bitrateKbps = 0;  // of the first frame
    bool constantBitrate = false;
  };

  std::vector<std::int16_t> samples;  // interleaved left, right
  StreamInfo source;

  std::int64_t Frames() const { return static_cast<std::int64_t>(samples.size()) / kChannels; }
  // Length in whole milliseconds (rounded down).
  int LengthMs() const { return static_cast<int>(MsAtFrame(Frames())); }
};
