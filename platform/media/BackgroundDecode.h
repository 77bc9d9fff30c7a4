// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Mp3Decoder.h"
#include "PcmAudio.h"

// Decodes a recording so that opening it does not wait for the whole of it: the first frames on
// the calling thread, the rest on a thread of its own, which Wait joins.
//
// Thread: every member for the thread that made it (the GUI thread); the worker writes only the
// recording, which nobody reads before Wait.
class BackgroundDecode {
 public:
  // The rest of the decode waits for the program's first window to paint, this long at most
  // (FirstPaintGate), unless Wait wants it sooner.
  static constexpr std::chrono::milliseconds kWaitForFirstPaint{500};

  // Opens path, decodes its first frames and starts decoding the rest. Raises EMCIDeviceError
  // when the file cannot be read or decoded (Mp3Decoder::Begin), or naming path when no thread
  // can be started; a thrown std::bad_alloc goes through as it is.
  explicit BackgroundDecode(const std::string& path);
  // Waits for the worker.
  ~BackgroundDecode();
  BackgroundDecode(const BackgroundDecode&) = delete;
  BackgroundDecode& operator=(const BackgroundDecode&) = delete;

  // Waits for the rest of the recording, the first time; then returns it at once. A failure
  // that cut decoding short leaves what was decoded before it, and its text in Error().
  const PcmAudio& Wait();
  // Empty unless Wait found decoding cut short.
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<PcmAudio> pcm_;
  std::unique_ptr<Mp3Decoder> decoder_;
  std::future<std::string> result_;
  std::thread worker_;
  std::string error_;
};
