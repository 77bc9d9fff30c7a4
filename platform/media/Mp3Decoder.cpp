// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mp3Decoder.h"

#include <mpg123.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Exception.h"

namespace {

// Frames decoded per read; the vector grows by this much when the length was unknown.
constexpr std::size_t kChunkFrames = 16384;

void InitLibrary() {
  // A no-op since libmpg123 1.27, but older ones need it once before any handle.
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

EMCIDeviceError DecodeError(const std::string& path, const std::string& what) {
  return EMCIDeviceError("Cannot play sound file '" + path + "': " + what);
}

int MpegVersion(int version) {
  switch (version) {
    case MPG123_1_0:
      return 1;
    case MPG123_2_0:
      return 2;
    case MPG123_2_5:
      return 25;
  }
  return 0;
}

}  // namespace

void Mp3Decoder::HandleDeleter::operator()(mpg123_handle_struct* handle) const {
  mpg123_delete(handle);
}

Mp3Decoder::Mp3Decoder() {
  InitLibrary();
  int error = MPG123_OK;
  handle_.reset(mpg123_new(nullptr, &error));
  if (!handle_) {
    throw EMCIDeviceError(std::string("Cannot start the MP3 decoder: ") +
                          mpg123_plain_strerror(error));
  }
  mpg123_handle* mh = handle_.get();
  // Gapless makes a position in the file the same sample on every run and every machine.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_STEREO, 0);
  mpg123_format_none(mh);
  if (mpg123_format(mh, kSampleRate, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) {
    throw EMCIDeviceError(std::string("Cannot set the MP3 decoder's output format: ") +
                          mpg123_strerror(mh));
  }
}

Mp3Decoder::~Mp3Decoder() = default;

PcmAudio Mp3Decoder::DecodeFile(const std::string& path) {
  PcmAudio pcm;
  Begin(path, pcm);
  if (std::string error = Finish(pcm); !error.empty()) throw DecodeError(path, error);
  return pcm;
}

void Mp3Decoder::Begin(const std::string& path, PcmAudio& pcm) {
  mpg123_handle* mh = handle_.get();
  path_ = path;
  error_.clear();
  used_ = 0;
  got_info_ = false;
  pcm = PcmAudio{};
  // libmpg123 only says "file access error"; the system says why.
  if (::access(path.c_str(), R_OK) != 0) throw DecodeError(path, std::strerror(errno));
  if (mpg123_open(mh, path.c_str()) != MPG123_OK) throw DecodeError(path, mpg123_strerror(mh));

  // With a LAME/Xing tag the length is exact, and the one allocation is all there is.
  const off_t expected = mpg123_length(mh);
  if (expected > 0) {
    pcm.samples.reserve((static_cast<std::size_t>(expected) + kChunkFrames) * kChannels);
  }
  // Decoding starts here, so that what is not MPEG audio fails while the caller still waits.
  while (used_ == 0 && DecodeChunk(pcm)) {
  }
  if (used_ == 0) {
    mpg123_close(mh);
    throw DecodeError(path, error_.empty() ? "no MPEG audio found in it" : error_);
  }
}

std::string Mp3Decoder::Finish(PcmAudio& pcm) {
  try {
    while (DecodeChunk(pcm)) {
    }
  } catch (...) {
    // What was decoded stays usable: shrinking allocates nothing.
    mpg123_close(handle_.get());
    pcm.samples.resize(used_ - used_ % kChannels);
    throw;
  }
  mpg123_close(handle_.get());
  pcm.samples.resize(used_ - used_ % kChannels);
  return error_;
}

bool Mp3Decoder::DecodeChunk(PcmAudio& pcm) {
  mpg123_handle* mh = handle_.get();
  if (pcm.samples.size() - used_ < kChunkFrames * kChannels) {
    pcm.samples.resize(used_ + kChunkFrames * kChannels);
  }
  std::size_t bytes = 0;
  const int rc = mpg123_read(mh, reinterpret_cast<unsigned char*>(pcm.samples.data() + used_),
                             (pcm.samples.size() - used_) * sizeof(std::int16_t), &bytes);
  used_ += bytes / sizeof(std::int16_t);
  if (!got_info_ && (rc == MPG123_OK || rc == MPG123_NEW_FORMAT)) {
    mpg123_frameinfo info{};
    if (mpg123_info(mh, &info) == MPG123_OK) {
      got_info_ = true;
      pcm.source.sampleRate = static_cast<int>(info.rate);
      pcm.source.channels = info.mode == MPG123_M_MONO ? 1 : 2;
      pcm.source.jointStereo = info.mode == MPG123_M_JOINT;
      pcm.source.mpegVersion = MpegVersion(info.version);
      pcm.source.layer = info.layer;
      pcm.source.bitrateKbps = info.bitrate;
      pcm.source.constantBitrate = info.vbr == MPG123_CBR;
    }
  }
  if (rc == MPG123_DONE) return false;
  if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
    error_ = mpg123_strerror(mh);
    return false;
  }
  return true;
}
