// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"

namespace e2e {

struct SoundServerOptions {
  // PulseAudio as Debian's daemon.conf sets it up (high priority, realtime scheduling, where
  // the system grants them) instead of at the priority of the tests.
  bool desktopScheduling = false;
  // PulseAudio logs at debug level, which names every underrun of a stream.
  bool debugLog = false;
  // PulseAudio suspends the sink once it has been idle this long, as a desktop's does
  // (module-suspend-on-idle); 0 leaves it running.
  int suspendOnIdleSeconds = 0;
  // A session bus that outlives the server, as a desktop's does: the server registers on it
  // (org.pulseaudio.Server), and its clients find it as a desktop's programs do, by no name,
  // at $XDG_RUNTIME_DIR/pulse/native. Empty: clients are given the socket (PULSE_SERVER);
  // PulseAudio reaches no bus, PipeWire one of its own, stopped and started with it.
  std::string sessionBus = {};
};

// A private sound server as a desktop runs it, with one null sink as its only and default
// output. Everything it needs lives under its own folder: runtime folder, home, config, state
// and logs. Nothing of the user's or the system's sound setup is read or touched, and no
// other server is reached.
class SoundServer {
 public:
  enum class Kind {
    kPulseAudio,  // Debian's pulseaudio
    kPipeWire,    // pipewire + wireplumber + pipewire-pulse, on a private session bus
  };

  using Options = SoundServerOptions;

  // Starts the server under workDir/<kind name>. Throws std::runtime_error with the server's
  // logs if it does not come up.
  SoundServer(Kind kind, const std::filesystem::path& workDir, Options options = {});
  // Stops every process it started.
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Ends the server's processes (SIGTERM, then SIGKILL), as a crash or an update would.
  void Stop();
  // Starts it again in the same folders, with the same socket paths. Throws as the
  // constructor does.
  void Start();
  bool Running();
  // Holds every process of the server stopped (SIGSTOP) for a while and lets them go on, as
  // a machine too busy to run them would.
  void Freeze(std::chrono::milliseconds duration);

  Kind GetKind() const { return kind_; }
  static std::string Name(Kind kind);

  // The environment a client needs to reach this server: its runtime folder, PULSE_SERVER (or,
  // with a session bus, none), a cookie and client config of its own (no autospawn), the
  // session bus.
  // sdlDriver, when not empty, becomes SDL_AUDIODRIVER ("pulseaudio", "pipewire"); empty, none
  // is set, and the program speaks the server's own protocol.
  void AddClientEnv(Environment& env, const std::string& sdlDriver = "") const;
  Environment ClientEnv(const std::string& sdlDriver = "") const;

  // The session bus the server registers on; empty when it is named outright.
  const std::string& SessionBus() const { return options_.sessionBus; }
  const std::string& SinkName() const { return sink_; }
  std::string MonitorName() const { return sink_ + ".monitor"; }
  // The null sink's own rate: PulseAudio's is 44100 Hz, PipeWire's graph runs at 48000 Hz.
  int SinkRate() const;

  // Runs pactl against this server; throws with its output if it fails.
  std::string Pactl(const std::vector<std::string>& args) const;
  // The playback streams on the server, a line each ("pactl list sink-inputs short"); empty
  // when none is left.
  std::string Streams() const { return Pactl({"list", "sink-inputs", "short"}); }
  // Some playback stream is neither gone nor corked: it keeps the sink awake.
  bool AnyStreamPlays() const {
    return Pactl({"list", "sink-inputs"}).find("Corked: no") != std::string::npos;
  }
  // The sink's state as the server gives it: RUNNING, IDLE or SUSPENDED.
  std::string SinkState() const;
  // Whether the sink plays what it is given now, not seconds later. PulseAudio's null sink
  // renders two seconds ahead while no client asks for less; one that comes then, as every
  // client of a server just started does, waits for the rest of them.
  bool SinkKeepsTime() const;
  // Waits up to 4 s for that after a start. Not part of Start(): a sink with no client at all
  // goes two seconds ahead again right after it catches up.
  bool WaitUntilSinkKeepsTime() const;
  // The server processes' logs, for failure messages.
  std::string Logs() const;
  const std::filesystem::path& Folder() const { return root_; }

 private:
  void StartPulseAudio();
  void StartPipeWire();
  Environment ServerEnv() const;
  std::string BusAddress() const;
  void WaitUntilReady();
  std::unique_ptr<Child> Launch(const std::vector<std::string>& argv, const Environment& env,
                                const std::string& logName);

  Kind kind_;
  Options options_;
  std::filesystem::path root_;
  std::filesystem::path runtime_;
  std::string sink_ = "eumgam_null";
  std::vector<std::string> logs_;
  std::vector<std::unique_ptr<Child>> processes_;  // in start order; stopped in reverse
};

// The sink's monitor recorded with parecord, from construction to Stop(): raw 16-bit
// little-endian stereo at the given rate, kept in memory and written to file as it comes.
// Each chunk's arrival is timed on the steady clock, so a frame of the recording can be
// placed on that clock (see Arrivals()).
// A recording that lets the sink suspend (PulseAudio only) gets nothing while it is
// suspended: its frames then jump in time where the sink woke.
class MonitorRecording {
 public:
  enum class Sink { kKeptAwake, kMaySuspend };

  struct Arrival {
    Clock::time_point time;  // when the chunk was read
    std::int64_t frames;     // frames received up to and including that chunk
  };

  // Throws std::runtime_error if parecord does not start recording.
  MonitorRecording(const SoundServer& server, const std::filesystem::path& file, int rate,
                   int latencyMs = 5, Sink sink = Sink::kKeptAwake);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;

  // Ends parecord and waits for the last of its data.
  void Stop();
  int Rate() const { return rate_; }
  // Stereo interleaved samples so far (whole frames).
  std::vector<std::int16_t> Samples() const;
  std::int64_t Frames() const;
  std::vector<Arrival> Arrivals() const;
  // When the sink rendered the frame: the earliest that its chunk and the ones after it account
  // for, since a chunk read late places its frames late. Nothing before the frame arrived.
  std::optional<Clock::time_point> TimeOfFrame(std::int64_t frame) const;
  const std::filesystem::path& File() const { return file_; }

 private:
  void ReadLoop(int fd);

  int rate_;
  std::filesystem::path file_;
  std::filesystem::path fifo_;
  std::filesystem::path log_;
  std::unique_ptr<Child> recorder_;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<Arrival> arrivals_;
};

}  // namespace e2e
