// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Eventually.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs a private PulseAudio or PipeWire server out of its own folder tree and records what its
// sink plays. Start launches the processes and polls pactl until the expected default sink is
// there; Stop ends them in reverse order. ServerEnv is for the server's processes, AddClientEnv
// and ClientEnv for programs that connect, and the two sides must agree on the runtime folder, the
// cookie and the bus address. MonitorRecording is such a client: a recorder process writes into a
// fifo, and a reader thread turns the bytes into samples and arrival times under mutex_.
constexpr auto kStartTimeout = 30s;

void MakeFolder(const fs::path& folder) {
  fs::create_directories(folder);
  // Runtime folders must be private: servers refuse others.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The dots come on top of max: 5000 bytes with a max of 4000 give "..." and the last 4000.
std::string Tail(const std::string& text, std::size_t max) {
  return text.size() > max ? "..." + text.substr(text.size() - max) : text;
}

// The null sink as the graph's only output, and its driver.
const char* const kPipeWireNullSink = R"(context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "eumgam_null"
      node.description = "Null Output"
      media.class      = Audio/Sink
      audio.position   = [ FL FR ]
      monitor.channel-volumes = true
      object.linger    = true
      priority.session = 2000
      priority.driver  = 2000
    }
  }
]
)";

// No hardware to look for: a machine's own devices must not join the private graph.
const char* const kWirePlumberMain = R"(alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
)";
const char* const kWirePlumberBluetooth = "bluez_monitor.enabled = false\n";

}  // namespace

// Writes the configuration before Start, because the processes read it as they come up, and
// returns only once the server answers. If Start throws, the destructor does not run, but Start
// has stopped its processes by then.
SoundServer::SoundServer(Kind kind, const fs::path& workDir, Options options)
    : kind_(kind), options_(options), root_(workDir / Name(kind)), runtime_(root_ / "runtime") {
  MakeFolder(root_);
  MakeFolder(runtime_);
  for (const char* folder : {"home", "config", "state", "data", "cache"}) {
    fs::create_directories(root_ / folder);
  }
  WriteText(root_ / "client.conf", "autospawn = no\n");
  if (kind_ == Kind::kPipeWire) {
    // These files are found because ServerEnv points XDG_CONFIG_HOME at root_/config.
    WriteText(root_ / "config/pipewire/pipewire.conf.d/50-eumgam-null-sink.conf",
              kPipeWireNullSink);
    WriteText(root_ / "config/wireplumber/main.lua.d/51-eumgam-no-devices.lua", kWirePlumberMain);
    WriteText(root_ / "config/wireplumber/bluetooth.lua.d/51-eumgam-no-devices.lua",
              kWirePlumberBluetooth);
  }
  Start();
}

SoundServer::~SoundServer() {
  Stop();
}

std::string SoundServer::Name(Kind kind) {
  return kind == Kind::kPulseAudio ? "pulseaudio" : "pipewire";
}

int SoundServer::SinkRate() const {
  // 44100 must match the rate given to module-null-sink in StartPulseAudio. The PipeWire sink's
  // configuration names no rate, so it runs at PipeWire's default of 48000.
  return kind_ == Kind::kPulseAudio ? 44100 : 48000;
}

// Ends the last process started first, so that pipewire-pulse and wireplumber go before the
// pipewire and the bus they depend on. With nothing running it does nothing. logs_ stays, so
// Logs() still works afterwards.
void SoundServer::Stop() {
  while (!processes_.empty()) {
    processes_.back()->Stop();
    processes_.pop_back();
  }
}

// Stopped processes keep their sockets open, so clients meet a server that does not answer rather
// than a lost connection. The caller is blocked for the whole duration.
void SoundServer::Freeze(std::chrono::milliseconds duration) {
  for (const auto& p : processes_) ::kill(p->Pid(), SIGSTOP);
  std::this_thread::sleep_for(duration);
  for (const auto& p : processes_) ::kill(p->Pid(), SIGCONT);
}

bool SoundServer::Running() {
  // No processes counts as not running; the loop alone would give true for an empty list.
  if (processes_.empty()) return false;
  for (const auto& p : processes_) {
    if (!p->Running()) return false;
  }
  return true;
}

void SoundServer::Start() {
  // Stopping first lets Start serve as a restart too.
  Stop();
  // Launch adds the names again; without this, Logs() would show the same file twice after a
  // restart.
  logs_.clear();
  try {
    if (kind_ == Kind::kPulseAudio) {
      StartPulseAudio();
    } else {
      StartPipeWire();
    }
    WaitUntilReady();
  } catch (const std::exception& e) {
    // Read before Stop, so that the text ends at the failure and not in the shutdown.
    const std::string logs = Logs();
    Stop();
    throw std::runtime_error("the private " + Name(kind_) + " server did not start: " + e.what() +
                             "\n" + logs);
  }
}

Environment SoundServer::ServerEnv() const {
  Environment env;
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE",
        "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "SDL_AUDIODRIVER", "DBUS_SESSION_BUS_ADDRESS"}) {
    env.Unset(name);
  }
  env.Set("HOME", (root_ / "home").string())
      .Set("XDG_RUNTIME_DIR", runtime_.string())
      .Set("XDG_CONFIG_HOME", (root_ / "config").string())
      .Set("XDG_STATE_HOME", (root_ / "state").string())
      .Set("XDG_DATA_HOME", (root_ / "data").string())
      .Set("XDG_CACHE_HOME", (root_ / "cache").string())
      .Set("PULSE_RUNTIME_PATH", (runtime_ / "pulse").string())
      .Set("PULSE_STATE_PATH", (root_ / "state/pulse").string())
      .Set("PULSE_COOKIE", (root_ / "cookie").string())
      .Set("PULSE_CLIENTCONFIG", (root_ / "client.conf").string());
  // The loop above took out the caller's bus; this puts the private one in its place.
  env.Set("DBUS_SESSION_BUS_ADDRESS", BusAddress());
  return env;
}

// The server's processes, its clients and the dbus-daemon that StartPipeWire launches all take the
// address from here, so they meet at the same socket.
std::string SoundServer::BusAddress() const {
  if (!options_.sessionBus.empty()) return options_.sessionBus;
  // Named outright, PulseAudio needs no bus; an address that leads nowhere keeps it off the
  // user's.
  return "unix:path=" + (runtime_ / (kind_ == Kind::kPipeWire ? "bus" : "no-bus")).string();
}

void SoundServer::AddClientEnv(Environment& env, const std::string& sdlDriver) const {
  env.Set("XDG_RUNTIME_DIR", runtime_.string())
      .Set("PULSE_COOKIE", (root_ / "cookie").string())
      .Set("PULSE_CLIENTCONFIG", (root_ / "client.conf").string())
      .Set("DBUS_SESSION_BUS_ADDRESS", BusAddress())
      .Unset("PULSE_RUNTIME_PATH")
      .Unset("PULSE_SINK")
      .Unset("PULSE_SOURCE")
      .Unset("PIPEWIRE_REMOTE");
  // Without a given bus, clients are told the socket outright. With one, PULSE_SERVER must be
  // absent, since it would override whatever they find by way of the bus or the runtime folder.
  if (options_.sessionBus.empty()) {
    env.Set("PULSE_SERVER", "unix:" + (runtime_ / "pulse/native").string());
  } else {
    env.Unset("PULSE_SERVER");
  }
  if (kind_ == Kind::kPipeWire) {
    env.Set("PIPEWIRE_RUNTIME_DIR", runtime_.string());
  } else {
    env.Unset("PIPEWIRE_RUNTIME_DIR");
  }
  // Empty means SDL's own choice, so a value inherited from the caller has to go.
  if (sdlDriver.empty()) {
    env.Unset("SDL_AUDIODRIVER");
  } else {
    env.Set("SDL_AUDIODRIVER", sdlDriver);
  }
}

Environment SoundServer::ClientEnv(const std::string& sdlDriver) const {
  Environment env;
  AddClientEnv(env, sdlDriver);
  return env;
}

// Empties the log, so that after a restart it holds nothing of the earlier run, and notes its name
// before the child is made, so that a failed launch is covered by Logs(). The caller must put the
// child into processes_, or Stop and Running will not know of it.
std::unique_ptr<Child> SoundServer::Launch(const std::vector<std::string>& argv,
                                           const Environment& env, const std::string& logName) {
  const fs::path log = root_ / (logName + ".log");
  std::ofstream(log, std::ios::trunc).flush();
  logs_.push_back(logName);
  return std::make_unique<Child>(argv, env, log);
}

void SoundServer::StartPulseAudio() {
  // Where a desktop's is, so that clients find it by no name.
  MakeFolder(runtime_ / "pulse");
  const fs::path socket = runtime_ / "pulse/native";
  // A server that was killed can leave its socket file behind. Removing a file that does not exist
  // is no error.
  fs::remove(socket);
  const std::string priority = options_.desktopScheduling ? "yes" : "no";
  // With -n the default script is not loaded, so the server has just the modules named here. An
  // idle time of -1 keeps it up while no client is connected.
  std::vector<std::string> argv = {
      "pulseaudio",
      "--daemonize=no",
      "-n",
      "--fail=yes",
      "--system=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--realtime=" + priority,
      "--high-priority=" + priority,
      "--log-target=stderr",
      options_.debugLog ? "--log-level=debug" : "--log-level=info",
      "--log-time=yes",
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
      "--load=module-null-sink sink_name=" + sink_ +
          " rate=44100 format=s16le channels=2 channel_map=front-left,front-right"};
  if (options_.suspendOnIdleSeconds > 0) {
    argv.push_back("--load=module-suspend-on-idle timeout=" +
                   std::to_string(options_.suspendOnIdleSeconds));
  }
  processes_.push_back(Launch(argv, ServerEnv(), "pulseaudio"));
}

// Starts the bus, pipewire, wireplumber and pipewire-pulse in this order, waiting for a sign of
// life from the first three before going on. The last is left to WaitUntilReady. With a session
// bus given in the options, no bus is started.
void SoundServer::StartPipeWire() {
  const Environment env = ServerEnv();
  if (options_.sessionBus.empty()) {
    // A socket left from an earlier run would satisfy the wait below before the new bus listens.
    fs::remove(runtime_ / "bus");
    processes_.push_back(
        Launch({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + BusAddress()},
               env, "dbus"));
    if (!Eventually(kStartTimeout, [&] { return fs::exists(runtime_ / "bus"); })) {
      throw std::runtime_error("the session bus did not come up");
    }
  }
  processes_.push_back(Launch({"pipewire"}, env, "pipewire"));
  // The wait also ends when pipewire has died, so that a crash is reported at once and not after
  // 30 s. The second Running() check tells the two outcomes apart.
  if (!Eventually(
          kStartTimeout,
          [&] { return fs::exists(runtime_ / "pipewire-0") || !processes_.back()->Running(); }) ||
      !processes_.back()->Running()) {
    throw std::runtime_error("pipewire did not come up");
  }
  processes_.push_back(Launch({"wireplumber"}, env, "wireplumber"));
  // The pulse server announces itself on the session bus as it starts, and clients waiting
  // there connect at once. A stream made before WirePlumber is up is never linked (WirePlumber
  // 0.4.13: "pending linkable(s) not activated"), and the pulse server then answers no client
  // at all; started after WirePlumber has chosen the default sink, it does.
  const bool chosen = Eventually(
      kStartTimeout,
      [&] {
        if (!processes_.back()->Running()) return true;
        const RunResult r = Run({"pw-metadata", "0", "default.audio.sink"}, env, 10s);
        // The quotes make the whole name match, not a longer one containing it. sink_ must equal
        // the node.name in kPipeWireNullSink, or this wait runs out.
        return r.out.find('"' + sink_ + '"') != std::string::npos;
      },
      50ms);
  if (!chosen || !processes_.back()->Running()) {
    throw std::runtime_error("wireplumber did not choose the default sink");
  }
  processes_.push_back(Launch({"pipewire-pulse"}, env, "pipewire-pulse"));
}

void SoundServer::WaitUntilReady() {
  std::string last;
  const bool ready = Eventually(
      kStartTimeout,
      [&] {
        // A dead process ends the polling early; the checks after the loop then report it ahead of
        // the missing sink.
        if (!Running()) return true;
        const RunResult r = Run({"pactl", "info"}, ClientEnv(), 10s);
        // Kept for the error message, which quotes the last answer. The newline in the search
        // keeps a longer sink name from matching.
        last = r.out + r.err;
        // PipeWire's session manager names the default sink a moment after the sink exists.
        return r.Succeeded() && last.find("Default Sink: " + sink_ + "\n") != std::string::npos;
      },
      100ms);
  if (!Running()) throw std::runtime_error("a server process ended");
  if (!ready) throw std::runtime_error("no default sink " + sink_ + "; pactl info said: " + last);
}

// Returns standard output alone; a failing or timed-out command throws with both streams in the
// message.
std::string SoundServer::Pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = Run(argv, ClientEnv(), 20s);
  if (!r.Succeeded()) {
    std::string command;
    for (const std::string& a : argv) command += a + " ";
    throw std::runtime_error(command + "failed: " + r.out + r.err);
  }
  return r.out;
}

std::string SoundServer::SinkState() const {
  std::istringstream sinks(Pactl({"list", "sinks", "short"}));
  for (std::string line; std::getline(sinks, line);) {
    // The state is the last column of the short listing: a line ending in "s16le 2ch 44100Hz", a
    // tab and "IDLE" gives "IDLE".
    if (line.find(sink_) != std::string::npos) return line.substr(line.find_last_of(" \t") + 1);
  }
  throw std::runtime_error("no sink " + sink_ + " on the server");
}

// Judges the sink by the latency that pactl reports for it. Where there is no figure to judge, for
// PipeWire or a sink or latency line not found, it answers true, so that nobody waits in vain.
bool SoundServer::SinkKeepsTime() const {
  if (kind_ != Kind::kPulseAudio) return true;
  const std::string sinks = Pactl({"list", "sinks"});
  // Each sink's block starts with its "Sink #n" line; only ours counts.
  const std::size_t named = sinks.find("Name: " + sink_ + "\n");
  if (named == std::string::npos) return true;
  const std::size_t next = sinks.find("\nSink #", named);
  const std::size_t at = sinks.find("Latency: ", named);
  // For the last sink in the list next is npos, the largest value, so the latency line counts as
  // inside the block.
  if (at == std::string::npos || at > next) return true;
  constexpr long kInTimeUsec = 250'000;
  // Skips the nine characters of "Latency: ", and strtol stops at the blank after the number:
  // "Latency: 12000 usec" gives 12000, in time, while 1900000 would not be.
  return std::strtol(sinks.c_str() + at + 9, nullptr, 10) < kInTimeUsec;
}

// Gives false after 4 s instead of throwing; the caller decides whether a late sink matters.
bool SoundServer::WaitUntilSinkKeepsTime() const {
  return Eventually(
      4s, [&] { return SinkKeepsTime(); }, 20ms);
}

std::string SoundServer::Logs() const {
  std::string text;
  for (const std::string& name : logs_) {
    text += "--- " + name + " log:\n" + Tail(ReadFile(root_ / (name + ".log")), 4000) + "\n";
  }
  return text;
}

namespace {

// The recorder writing the monitor's frames into out.
std::vector<std::string> RecorderCommand(const SoundServer& server, int rate, int latencyMs,
                                         MonitorRecording::Sink sink, const fs::path& out) {
  // Either recorder has to deliver 16-bit stereo without a header, because ReadLoop cuts the bytes
  // into frames of four from the first one on.
  if (sink == MonitorRecording::Sink::kMaySuspend) {
    return {EUMGAM_MONITOR_RECORD, server.MonitorName(), std::to_string(rate),
            std::to_string(latencyMs), out.string()};
  }
  return {"parecord",
          "--raw",
          "--format=s16le",
          "--rate=" + std::to_string(rate),
          "--channels=2",
          "--channel-map=front-left,front-right",
          "--latency-msec=" + std::to_string(latencyMs),
          "--device=" + server.MonitorName(),
          out.string()};
}

}  // namespace

MonitorRecording::MonitorRecording(const SoundServer& server, const fs::path& file, int rate,
                                   int latencyMs, Sink sink)
    : rate_(rate),
      file_(file),
      fifo_(file.string() + ".fifo"),
      log_(file.string() + ".recorder.log") {
  // mkfifo fails if the path exists, so a fifo left by an earlier recording goes first.
  fs::remove(fifo_);
  if (::mkfifo(fifo_.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo " + fifo_.string() + ": " + std::strerror(errno));
  }
  // Opened for reading before the recorder starts, so that its open for writing does not wait.
  const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + fifo_.string() + ": " + std::strerror(errno));
  // The thread owns fd from here on and closes it when it ends.
  reader_ = std::thread(&MonitorRecording::ReadLoop, this, fd);
  try {
    // A PipeWire session manager that has just started sometimes never links a new capture
    // stream, or the monitor refuses it for a moment: a recorder that got nothing is replaced.
    // The reader goes on across recorders, so the recording still starts at its first frame.
    constexpr int kAttempts = 3;
    std::string failures;
    bool recording = false;
    for (int attempt = 1; attempt <= kAttempts && !recording; ++attempt) {
      recorder_ = std::make_unique<Child>(RecorderCommand(server, rate, latencyMs, sink, fifo_),
                                          server.ClientEnv(), log_);
      // A sink that may suspend may have nothing to give yet: its stream being up is enough.
      const auto started = [&] {
        return sink == Sink::kMaySuspend ? ReadFile(log_).find("recording\n") != std::string::npos
                                         : Frames() > 0;
      };
      // The wait also ends when the recorder exits, so started() is asked again. A recorder that
      // delivered frames and then ended still counts as started.
      if (Eventually(8s, [&] { return started() || !recorder_->Running(); }) && started()) {
        recording = true;
        break;
      }
      recorder_->Stop();
      recorder_.reset();
      failures += "\n  attempt " + std::to_string(attempt) + ": " + ReadFile(log_);
      std::this_thread::sleep_for(500ms);
    }
    if (!recording) throw std::runtime_error("the monitor recorder recorded nothing:" + failures);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, and destroying a thread
    // that is still joinable would end the whole process.
    Stop();
    throw;
  }
}

MonitorRecording::~MonitorRecording() {
  Stop();
}

// The order matters. The recorder goes first, which closes the writing end; the reader then drains
// the fifo, reads 0 bytes and, seeing stopping_, ends. With a writer still connected it would go
// on polling, and join would not return. A second call is harmless.
void MonitorRecording::Stop() {
  if (recorder_) recorder_->Stop();
  recorder_.reset();
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
  fs::remove(fifo_);
}

void MonitorRecording::ReadLoop(int fd) {
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  std::vector<char> pending;
  char buffer[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 20);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Taken right after the read, before the conversion and the wait for the lock, so that these
    // do not count as delay.
    const Clock::time_point now = Clock::now();
    if (n > 0) {
      out.write(buffer, n);
      pending.insert(pending.end(), buffer, buffer + n);
      // A read can end inside a frame. Of 10 pending bytes 8 are converted, and the other 2 wait
      // for the next read.
      const std::size_t whole = pending.size() / 4 * 4;
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < whole; i += 2) {
        // Joins two little-endian bytes: 0x34 0x12 become 0x1234, and 0xFF 0xFF become -1. The
        // cast to unsigned char keeps a byte above 0x7F from being sign-extended into the upper
        // half.
        samples_.push_back(static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(pending[i])) |
            static_cast<std::uint16_t>(static_cast<unsigned char>(pending[i + 1])) << 8));
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
      // frames is the running total including this read, so it never falls from one arrival to the
      // next; TimeOfFrame searches on that.
      arrivals_.push_back({now, static_cast<std::int64_t>(samples_.size() / 2)});
      continue;
    }
    // EAGAIN means that a writer is connected but has nothing to give at the moment.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    // No writer (yet, or any more): the end only once parecord has been stopped.
    if (n == 0 && stopping_) break;
    // Once a writer has gone, poll returns at once with a hang-up, and without this pause the loop
    // would spin.
    if (n == 0) std::this_thread::sleep_for(5ms);
  }
  ::close(fd);
}

// Returns a copy made under the lock, so the caller can work on it while the recording goes on.
std::vector<std::int16_t> MonitorRecording::Samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

std::int64_t MonitorRecording::Frames() const {
  std::lock_guard lock(mutex_);
  // A frame is two samples, left and right.
  return static_cast<std::int64_t>(samples_.size() / 2);
}

std::vector<MonitorRecording::Arrival> MonitorRecording::Arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

// Estimates when a frame was captured by counting back from the arrivals after it. Delays can only
// make an arrival late, so the earliest estimate is the best one. At 44100 Hz, a total 4410 frames
// past the frame at 2.00 s gives 1.90 s, and one 8820 past it at 2.05 s gives 1.85 s, which wins.
std::optional<Clock::time_point> MonitorRecording::TimeOfFrame(std::int64_t frame) const {
  const std::vector<Arrival> arrivals = Arrivals();
  const auto first = std::find_if(arrivals.begin(), arrivals.end(),
                                  [&](const Arrival& a) { return a.frames > frame; });
  std::optional<Clock::time_point> earliest;
  // Looks at most 0.3 s of sound ahead, 13230 frames at 44100 Hz. The result is empty if the frame
  // has not arrived yet, or if the first read containing it already reaches beyond that limit.
  for (auto a = first; a != arrivals.end() && a->frames - frame <= rate_ * 3 / 10; ++a) {
    const auto since = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(a->frames - frame) / rate_));
    if (!earliest || a->time - since < *earliest) earliest = a->time - since;
  }
  return earliest;
}

}  // namespace e2e
