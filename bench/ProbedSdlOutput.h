// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "AudioOutput.h"
#include "AudioSource.h"
#include "SdlAudioOutput.h"

// Sees every buffer the player has just rendered for the device. Runs on the audio thread:
// clock reads and atomics only.
class RenderProbe {
 public:
  virtual ~RenderProbe() = default;
  virtual void AfterRender(const std::int16_t* out, std::size_t frames) noexcept = 0;
};

// The real SDL output with a probe between the device and the player.
class ProbedSdlOutput final : public AudioOutput {
 public:
  ProbedSdlOutput(AudioSource& player, RenderProbe& probe) : tap_(player, probe), device_(tap_) {}
  void Start() override { device_.Start(); }
  bool Lost() const override { return device_.Lost(); }
  std::int64_t NowNs() const override { return device_.NowNs(); }
  std::int64_t CommandFrame(std::int64_t nowNs) const override {
    return device_.CommandFrame(nowNs);
  }
  std::int64_t ReachedFrame(std::int64_t nowNs) const override {
    return device_.ReachedFrame(nowNs);
  }
  std::int64_t Rendered() const override { return device_.Rendered(); }
  int BufferFrames() const { return device_.BufferFrames(); }

 private:
  class Tap final : public AudioSource {
   public:
    Tap(AudioSource& inner, RenderProbe& probe) : inner_(inner), probe_(probe) {}
    bool Render(std::int64_t firstFrame, std::int16_t* out, std::size_t frames) noexcept override {
      const bool audible = inner_.Render(firstFrame, out, frames);
      probe_.AfterRender(out, frames);
      return audible;
    }

   private:
    AudioSource& inner_;
    RenderProbe& probe_;
  };

  Tap tap_;
  SdlAudioOutput device_;
};
