// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundDecode.h"

#include <system_error>
#include <utility>

#include "Exception.h"
#include "FirstPaintGate.h"

BackgroundDecode::BackgroundDecode(const std::string& path)
    : pcm_(std::make_unique<PcmAudio>()), decoder_(std::make_unique<Mp3Decoder>()) {
  decoder_->Begin(path, *pcm_);
  std::packaged_task<std::string()> rest([decoder = decoder_.get(), pcm = pcm_.get()] {
    first_paint::WaitAtMost(kWaitForFirstPaint);
    return decoder->Finish(*pcm);
  });
  result_ = rest.get_future();
  try {
    worker_ = std::thread(std::move(rest));
  } catch (const std::system_error& e) {
    throw EMCIDeviceError("Cannot open '" + path + "': no thread to decode it on (" + e.what() +
                          ")");
  }
}

BackgroundDecode::~BackgroundDecode() {
  if (worker_.joinable()) {
    first_paint::Open();  // no window to wait for any more
    worker_.join();
  }
}

const PcmAudio& BackgroundDecode::Wait() {
  if (worker_.joinable()) {
    first_paint::Open();  // needed now
    worker_.join();
    decoder_.reset();
    try {
      error_ = result_.get();
    } catch (const std::exception& e) {
      // The decoder leaves what it decoded before the failure; that much still plays.
      error_ = std::string("Decoding stopped early: ") + e.what();
    }
  }
  return *pcm_;
}
