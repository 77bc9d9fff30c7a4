// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioOutput.h"

#include <utility>

#include "SdlAudioOutput.h"

namespace {
AudioOutputFactory& InstalledFactory() {
  static AudioOutputFactory factory;
  return factory;
}
}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput(AudioSource& source) {
  const AudioOutputFactory& factory = InstalledFactory();
  if (factory) return factory(source);
  return std::make_unique<SdlAudioOutput>(source);
}

AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory) {
  return std::exchange(InstalledFactory(), std::move(factory));
}

bool WaitForClosingAudioOutputs(std::chrono::milliseconds limit) {
  return SdlAudioOutput::WaitForClosedDevices(limit);
}
