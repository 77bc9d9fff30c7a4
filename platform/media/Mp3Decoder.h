// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "PcmAudio.h"

struct mpg123_handle_struct;

// Decodes MPEG audio files (Layer I-III) with libmpg123: gapless, so the encoder's delay and
// padding are cut and frame 0 is the first sample the encoder was given; always 44100 Hz
// stereo s16, whatever the stream holds. Thread: any, one decoder per thread.
class Mp3Decoder {
 public:
  // Raises EMCIDeviceError if libmpg123 cannot give a decoder.
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // The whole file at path. Raises EMCIDeviceError naming the file when it cannot be read
  // or holds no decodable MPEG audio.
  PcmAudio DecodeFile(const std::string& path);

  // The same in two steps, so that the bulk can run on another thread. Begin opens the file
  // and decodes its first frames into pcm (and raises as DecodeFile does when it cannot read
  // or decode it); Finish decodes the rest and returns the text of an error that cut it short,
  // empty when there was none; an exception (memory running out) leaves pcm holding what was
  // decoded before it. Once Begin has returned, the file may be deleted.
  void Begin(const std::string& path, PcmAudio& pcm);
  std::string Finish(PcmAudio& pcm);

 private:
  struct HandleDeleter {
    void operator()(mpg123_handle_struct* handle) const;
  };
  // Decodes one chunk more; false when the stream has ended or failed (error_ says which).
  bool DecodeChunk(PcmAudio& pcm);

  std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
  std::string path_;
  std::string error_;
  std::size_t used_ = 0;  // samples of pcm filled so far
  bool got_info_ = false;
};
