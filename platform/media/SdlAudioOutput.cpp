// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlAudioOutput.h"

#include <SDL.h>

#include <chrono>
#include <string>

#include "AudioFormat.h"
#include "Exception.h"

namespace {
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SdlAudioOutput::SdlAudioOutput(AudioSource& source, int bufferFrames) : source_(source) {
  // Audio brings up SDL's event subsystem, whose SIGINT/SIGTERM handlers would only queue a
  // quit event nobody reads: the program must end on those signals as any program does.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Reference-counted by SDL: every output holds one count and gives it back when closed.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    throw EMCIDeviceError(std::string("Cannot start the audio system: ") + SDL_GetError());
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = &SdlAudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    const std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const char* driver = SDL_GetCurrentAudioDriver();
    throw EMCIDeviceError("Cannot open an audio device (driver " +
                          std::string(driver ? driver : "none") + "): " + error);
  }
  buffer_frames_ = have.samples;
  clock_.emplace(buffer_frames_);
}

SdlAudioOutput::~SdlAudioOutput() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::Start() {
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioOutput::Lock() {
  SDL_LockAudioDevice(device_);
}

void SdlAudioOutput::Unlock() {
  SDL_UnlockAudioDevice(device_);
}

std::int64_t SdlAudioOutput::CommandFrame() const {
  return clock_->CommandFrame(SteadyNs());
}

void SdlAudioOutput::Callback(void* userdata, std::uint8_t* stream, int len) noexcept {
  auto* self = static_cast<SdlAudioOutput*>(userdata);
  // We asked for s16 stereo without allowing changes, so SDL hands whole frames of our format.
  const std::size_t frames = static_cast<std::size_t>(len) / (kChannels * sizeof(std::int16_t));
  self->clock_->Callback(SteadyNs(), self->rendered_, static_cast<std::int64_t>(frames));
  self->source_.Render(reinterpret_cast<std::int16_t*>(stream), frames);
  self->rendered_ += static_cast<std::int64_t>(frames);
}
