// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlAudioOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "AudioDriverChoice.h"
#include "AudioFormat.h"
#include "Exception.h"
#include "SdlLibrary.h"

namespace {

// Loaded by the first output's constructor, before anything here runs.
const SdlLibrary& Sdl() {
  return *LoadSdlLibrary(nullptr);
}

// What mixers (pavucontrol, pactl, pw-dump) show for the program's stream.
constexpr const char* kAppName = "eumgam";
constexpr const char* kStreamName = "Piano notes";
constexpr const char* kStreamRole = "Music";

bool UserSet(const char* variable) {
  const char* value = Sdl().getenv(variable);
  return value != nullptr && *value != '\0';
}

// SDL's drivers read these when they start or open a device. A value the user put into the
// environment wins (SDL_SetHint does not override one), and so does SDL_APP_NAME, which SDL
// falls back on for the application's name.
void SetStreamIdentity() {
  if (UserSet(SDL_HINT_APP_NAME)) {
    Sdl().resetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME);
  } else {
    Sdl().setHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kAppName);
  }
  Sdl().setHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kStreamName);
  Sdl().setHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, kStreamRole);
}

std::vector<std::string> SdlDrivers() {
  std::vector<std::string> drivers;
  for (int i = 0; i < Sdl().getNumAudioDrivers(); ++i) {
    if (const char* name = Sdl().getAudioDriver(i)) drivers.emplace_back(name);
  }
  return drivers;
}

// Closing a device waits for its audio thread, and SDL's PulseAudio driver may sit for up to
// two seconds waiting for the server's next request (a server's first one after start-up, for
// one). The program need not wait for that: devices close on threads of their own, and the
// next open waits for them, as SDL's audio subsystem must be shut before it starts anew.
class Closings {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  void Done() {
    std::lock_guard lock(mutex_);
    --pending_;
    done_.notify_all();
  }
  void WaitForNone() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }
  bool WaitForNone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return pending_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int pending_ = 0;
};

// Never destroyed: a closing thread may still run while the program exits.
Closings& PendingClosings() {
  static auto* closings = new Closings;
  return *closings;
}

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string SdlError(const char* otherwise) {
  const std::string error = Sdl().getError();
  return error.empty() ? otherwise : error;
}

}  // namespace

SdlAudioOutput::SdlAudioOutput(AudioSource& source, int bufferFrames,
                               const std::vector<AudioDriverAttempt>& triedBefore)
    : feed_(std::make_unique<Feed>(&source)) {
  std::string notLoaded;
  if (!LoadSdlLibrary(&notLoaded)) {
    std::vector<AudioDriverAttempt> attempts = triedBefore;
    attempts.push_back({"SDL", notLoaded});
    throw EMCIDeviceError(DescribeAudioDriverFailures(attempts));
  }
  WaitForClosedDevices();
  // Audio brings up SDL's event subsystem, whose SIGINT/SIGTERM handlers would only queue a
  // quit event nobody reads: the program must end on those signals as any program does.
  Sdl().setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SetStreamIdentity();

  const char* chosen = Sdl().getenv(SDL_HINT_AUDIODRIVER);
  const std::string userChoice = chosen ? chosen : "";
  std::vector<std::string> drivers = AudioDriversToTry(SdlDrivers(), userChoice);
  std::erase_if(drivers, [&](const std::string& driver) {
    return std::any_of(triedBefore.begin(), triedBefore.end(),
                       [&](const AudioDriverAttempt& tried) { return tried.driver == driver; });
  });
  std::vector<AudioDriverAttempt> attempts = triedBefore;
  for (AudioDriverAttempt& attempt : TryAudioDrivers(drivers, [&](const std::string& driver) {
         // The user's choice stays SDL's to read; otherwise the hint names the one to start.
         if (userChoice.empty()) Sdl().setHint(SDL_HINT_AUDIODRIVER, driver.c_str());
         return TryDriver(driver, bufferFrames);
       })) {
    attempts.push_back(std::move(attempt));
  }
  if (userChoice.empty()) Sdl().resetHint(SDL_HINT_AUDIODRIVER);
  if (device_ == 0) throw EMCIDeviceError(DescribeAudioDriverFailures(attempts));
  const char* driver = Sdl().getCurrentAudioDriver();
  watch_silence_ = driver && std::string(driver) == "pipewire";
}

AudioDriverAttempt SdlAudioOutput::TryDriver(const std::string& driver, int bufferFrames) {
  Sdl().clearError();
  // Reference-counted by SDL: every output holds one count and gives it back when closed.
  if (Sdl().initSubSystem(SDL_INIT_AUDIO) != 0) {
    return {driver, "does not start: " + SdlError("no reason given")};
  }
  // Read now: once the subsystem is shut the name is gone.
  const char* current = Sdl().getCurrentAudioDriver();
  AudioDriverAttempt attempt{current ? current : driver, ""};
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = &SdlAudioOutput::Callback;
  want.userdata = feed_.get();
  SDL_AudioSpec have{};
  device_ = Sdl().openAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    attempt.error = SdlError("no device opened");
    Sdl().quitSubSystem(SDL_INIT_AUDIO);
    return attempt;
  }
  buffer_frames_ = have.samples;
  feed_->clock.emplace(buffer_frames_);
  return attempt;
}

SdlAudioOutput::~SdlAudioOutput() {
  // The callback runs under the device's lock: past this point it plays silence.
  Sdl().lockAudioDevice(device_);
  feed_->source = nullptr;
  Sdl().unlockAudioDevice(device_);
  PendingClosings().Add();
  Feed* feed = feed_.release();
  try {
    std::thread(&SdlAudioOutput::CloseDevice, device_, feed).detach();
  } catch (const std::system_error&) {
    CloseDevice(device_, feed);
  }
}

void SdlAudioOutput::CloseDevice(std::uint32_t device, Feed* feed) noexcept {
  Sdl().closeAudioDevice(device);
  Sdl().quitSubSystem(SDL_INIT_AUDIO);
  delete feed;
  PendingClosings().Done();
}

void SdlAudioOutput::WaitForClosedDevices() {
  PendingClosings().WaitForNone();
}

bool SdlAudioOutput::WaitForClosedDevices(std::chrono::milliseconds limit) {
  return PendingClosings().WaitForNone(limit);
}

void SdlAudioOutput::Start() {
  feed_->clock->Start(SteadyNs());
  started_ = true;
  Sdl().pauseAudioDevice(device_, 0);
}

bool SdlAudioOutput::Lost() const {
  if (!started_) return false;
  // Started, the device plays until closed; SDL marks it stopped when the driver loses it
  // (a sound server that went away, a device unplugged).
  if (Sdl().getAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) return true;
  if (!watch_silence_) return false;
  return SteadyNs() - feed_->clock->LastActivityNs() >
         std::chrono::nanoseconds(kSilentDeviceIsLost).count();
}

std::int64_t SdlAudioOutput::NowNs() const {
  return SteadyNs();
}

std::int64_t SdlAudioOutput::CommandFrame(std::int64_t nowNs) const {
  return feed_->clock->CommandFrame(nowNs);
}

std::int64_t SdlAudioOutput::ReachedFrame(std::int64_t nowNs) const {
  return feed_->clock->ReachedFrame(nowNs);
}

void SdlAudioOutput::Callback(void* userdata, std::uint8_t* stream, int len) noexcept {
  auto* feed = static_cast<Feed*>(userdata);
  // We asked for s16 stereo without allowing changes, so SDL hands whole frames of our format.
  const std::size_t frames = static_cast<std::size_t>(len) / (kChannels * sizeof(std::int16_t));
  const std::int64_t first = feed->clock->Callback(SteadyNs(), static_cast<std::int64_t>(frames));
  if (!feed->source) {
    std::memset(stream, 0, static_cast<std::size_t>(len));
    return;
  }
  feed->source->Render(first, reinterpret_cast<std::int16_t*>(stream), frames);
}
