// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

// Which audio drivers to try, and in which order, when opening the sound output.
//
// SDL starts the first of its drivers that starts (PulseAudio, then ALSA, ..., PipeWire) and
// only then opens a device on it. ALSA starts wherever its library is installed, so on a
// PipeWire desktop without pipewire-pulse and without PipeWire's ALSA plugin SDL settles on an
// ALSA that has no device to open and never gets to PipeWire. Unless the user chose a driver,
// the output tries each real driver in SDL's order until one opens a device.

// The drivers to try: the user's choice alone when there is one (SDL_AUDIODRIVER, which SDL
// itself reads as a comma-separated list), otherwise every driver SDL has, in its order, but
// those that only serve tests (`disk` writes a file, `dummy` plays nothing).
std::vector<std::string> AudioDriversToTry(const std::vector<std::string>& available,
                                           const std::string& userChoice);

// What trying one driver came to: its name (as SDL reports it, when it got that far) and,
// unless it opened a device, why not.
struct AudioDriverAttempt {
  std::string driver;
  std::string error;  // empty: the device is open
};

// Tries the drivers in order until one opens; returns the attempts made, the last one the
// success if any did.
std::vector<AudioDriverAttempt> TryAudioDrivers(
    const std::vector<std::string>& drivers,
    const std::function<AudioDriverAttempt(const std::string& driver)>& tryDriver);

// "Cannot open an audio device (pulseaudio: ...; alsa: ...)": every driver tried, with its
// reason.
std::string DescribeAudioDriverFailures(const std::vector<AudioDriverAttempt>& attempts);
