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

 private:
  struct HandleDeleter {
    void operator()(mpg123_handle_struct* handle) const;
  };
  std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
};
