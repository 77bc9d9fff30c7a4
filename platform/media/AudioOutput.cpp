// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioOutput.h"

#include <cstdlib>
#include <utility>

#include "AudioDriverChoice.h"
#include "Exception.h"
#include "PulseAudioOutput.h"
#include "SdlAudioOutput.h"

namespace {
AudioOutputFactory& InstalledFactory() {
  static AudioOutputFactory factory;
  return factory;
}

// Once a sound server has answered, it is this desktop's sound. While it is away (restarting),
// SDL would reach that same server through its own PulseAudio driver or ALSA's pulse plugin as
// soon as it is back, with a buffer and a clock of its own, and keep the program there; or take
// the device from behind it. So from then on the fallback is not tried: the user is told the
// server is away, and the next click finds it again.
bool& ServerAnswered() {
  static bool answered = false;
  return answered;
}

bool SdlDriverNamed() {
  const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
  return sdlDriver && *sdlDriver;
}

// The sound server's own protocol first; SDL where no server answers it, or where the user
// named SDL's drivers.
std::unique_ptr<AudioOutput> OpenDefaultOutput(AudioSource& source) {
  if (SdlDriverNamed()) return std::make_unique<SdlAudioOutput>(source);
  std::vector<AudioDriverAttempt> tried;
  try {
    auto output = std::make_unique<PulseAudioOutput>(source);
    ServerAnswered() = true;
    return output;
  } catch (const EMCIDeviceError& e) {
    tried.push_back({"pulseaudio", e.what()});
  }
  if (ServerAnswered()) throw EMCIDeviceError(DescribeAudioDriverFailures(tried));
  return std::make_unique<SdlAudioOutput>(source, SdlAudioOutput::kBufferFrames, tried);
}
}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput(AudioSource& source) {
  const AudioOutputFactory& factory = InstalledFactory();
  if (factory) return factory(source);
  return OpenDefaultOutput(source);
}

void WarmUpAudioOutput() {
  if (SdlDriverNamed() || InstalledFactory()) return;
  PulseAudioOutput::WarmUp();
}

AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory) {
  return std::exchange(InstalledFactory(), std::move(factory));
}

bool WaitForClosingAudioOutputs(std::chrono::milliseconds limit) {
  return SdlAudioOutput::WaitForClosedDevices(limit);
}
