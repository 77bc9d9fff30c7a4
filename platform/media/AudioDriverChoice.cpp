// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioDriverChoice.h"

#include <algorithm>
#include <iterator>

// Picks the drivers to try, runs the caller's tryDriver on them in order, and words the outcome
// for an error message. Opening a device is left to tryDriver; an empty error is what counts as
// success here.
std::vector<std::string> AudioDriversToTry(const std::vector<std::string>& available,
                                           const std::string& userChoice) {
  if (!userChoice.empty()) return {userChoice};
  std::vector<std::string> drivers;
  std::copy_if(available.begin(), available.end(), std::back_inserter(drivers),
               [](const std::string& d) { return !d.empty() && d != "disk" && d != "dummy"; });
  return drivers;
}

std::vector<AudioDriverAttempt> TryAudioDrivers(
    const std::vector<std::string>& drivers,
    const std::function<AudioDriverAttempt(const std::string& driver)>& tryDriver) {
  std::vector<AudioDriverAttempt> attempts;
  for (const std::string& driver : drivers) {
    AudioDriverAttempt attempt = tryDriver(driver);
    // Gives the failure text a name to print when tryDriver reported none.
    if (attempt.driver.empty()) attempt.driver = driver;
    // Read before the move, which may empty the string and make a failure look like a success.
    const bool opened = attempt.error.empty();
    attempts.push_back(std::move(attempt));
    if (opened) break;
  }
  return attempts;
}

std::string DescribeAudioDriverFailures(const std::vector<AudioDriverAttempt>& attempts) {
  std::string text = "Cannot open an audio device (";
  if (attempts.empty()) text += "no audio driver to try";
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (i > 0) text += "; ";
    // Two failures read "(driver alsa: no device; driver pipewire: busy)".
    text += "driver " + attempts[i].driver + ": " +
            (attempts[i].error.empty() ? "opened" : attempts[i].error);
  }
  return text + ")";
}
