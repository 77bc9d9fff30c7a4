// SPDX-License-Identifier: GPL-3.0-or-later
// Audible latency on the user's path: from the release of the mouse button over a key reaching
// the program to that key's attack leaving the sound server, for each of the 15 keys, through a
// private PulseAudio server with a null sink, quoted against the device period of the same run.
//
// What is measured, exactly:
//  - t_release: the steady clock just before the XTest button release is sent; XSync then
//    returns once the X server has processed it and queued it to the program (the time that
//    takes is recorded: it bounds how much later than t_release the release really came).
//  - t_attack: the key's attack in the sink's monitor recording (parecord, 44100 Hz s16, 2 ms
//    fragments), placed on the same steady clock through the null sink's own clock: it renders
//    one frame per 1/44100 s of CLOCK_MONOTONIC, so frame n of the monitor belongs to
//    T0 + n / 44100. T0 is the smallest (arrival time - first frame / rate) over the server's
//    deliveries within 0.3 s of the frame: a delivery's first frame is never rendered before
//    its time, and a prompt one comes at once.
//  - latency = t_attack - t_release. The attack is the note's first rise above -50 dBFS (see
//    FindAttacks), the same rule that gives each key's attack offset in the recording itself;
//    latency minus that offset is the path's own latency to the note's first sample.
//  - period: SDL's buffer as the server got it (the stream's requested tlength, from the server's
//    log) and the server's final latency for that stream.
//  - the server runs as Debian's daemon.conf sets it up (high priority, realtime scheduling for
//    its sink thread), logging at debug level: underruns of the program's stream are counted
//    there, and dropouts inside the notes in the recording. With the program's audio thread's
//    scheduling (as SDL set it) they tell whose thread fell behind.
//  - idle CPU: the program's user + system time over 10 s after its window came up, before
//    the first click, its device playing silence on this server.
//  - quiet: once nothing has been played for a while the program lets go of its stream (the
//    time from its window coming up to no stream of its own left on the server is given). Its
//    CPU time over the next 10 s, against a bare Qt window's over the same 10 s in the same
//    session; the sink's state then; and the click to attack of the first note after it, the
//    pointer coming over the window from outside first, as a user's does. On PulseAudio the
//    server suspends an idle sink (module-suspend-on-idle, 1 s) and the monitor is recorded
//    without keeping it awake, so that note wakes a suspended sink; then a second quiet while
//    with a plain recorder holding the sink running, and its first note. On PipeWire the
//    monitor recording keeps the sink running.
//
// The player places every command one buffer after it was issued (FrameClock), so the
// latency is the same whatever the phase of the click against the device's period: one
// buffer plus what the server holds ahead, plus the attack offset.
//
// The machine's floor, in the same run: once the program has closed, the server's own client
// (pacat) plays a steady tone at the target the program's stream starts with (SDL's buffer for
// the fallback), for as long as the program's notes sounded, into the same sink; its holes are
// found in the same monitor recording by the same rule as the program's (FindAttacks). Holes the
// tone has too are the machine's, not the program's.
// Then (not for the SDL fallback) a bare client of the server's own library opens a stream of
// the program's starting shape and reads how far its frames run ahead of the frame heard
// (bench/stream_hold.cpp): no client of that stream can issue commands heard a constant time
// later with less delay than the most it holds.
//
// Usage: bench_audible_latency [rounds] [pulseaudio|pipewire] [sdl] [busy]   (clicks per key,
// default 3; then the words in any order: the server, default PulseAudio (with PipeWire the
// program reaches it through its PulseAudio server and underruns are not counted); sdl: through
// the SDL fallback's PulseAudio driver instead of the server's own protocol; busy: two busy
// loops spin from before the program starts until the floor's tone has ended)
//
// The measurements go to stdout, one a line, for bench/audible_latency_report.py to sum up:
//   server NAME
//   offset KEY MS                  the key's attack after its note start in the recording
//   period DEVICE TLENGTH_MS FINAL_MS
//   release MS                     release sent to the X server's reply
//   lag MS                         a delivery's arrival after its first frame's time
//   click DEVICE KEY MS            click to attack
//   quiet DEVICE KEY MS STATE      the same, for the first note after a quiet while, and the
//                                  sink's state before it (SUSPENDED, RUNNING, IDLE)
//   letgo S                        window up to no stream of the program's left
//   quietcpu PROGRAM_MS BARE_MS    CPU time over 10 s once it let go, and a bare window's
//   sink STATE                     the sink's state after the first quiet while
//   output protocol|sdl            the program's way to the server
//   busy N                         busy loops spinning through the run
//   holes WHO N SECONDS            holes inside the sound (WHO: program, pacat) and the seconds
//                                  of sound they fell in
//   floor LATENCY_MS               the target pacat's stream asked for
//   hold MEDIAN MAX LATELY N       a bare stream of the program's starting shape on the same
//                                  server, ms ahead of the frame heard (bench_stream_hold):
//                                  the least constant delay from command to sound it allows
// What the run saw besides (load, dropouts, underruns, threads, idle CPU) goes to stderr.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioFormat.h"
#include "Eventually.h"
#include "Mp3Decoder.h"
#include "NoteAnalysis.h"
#include "Process.h"
#include "ProgramDriver.h"
#include "PulseAudioOutput.h"
#include "SdlAudioOutput.h"
#include "SoundServer.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr int kIdleSeconds = 10;
// The key clicked after the quiet while.
constexpr int kQuietKey = 7;
// The program's stream asks for frames once this many are free (PulseAudioOutput.cpp); the
// floor's stream asks the same.
constexpr int kProgramRequestFrames = 64;
// How long the floor's stream is read for its hold, after a second to settle.
constexpr int kHoldSeconds = 8;
constexpr int kFrameBytes = kChannels * 2;
// FindAttacks' quiet level: below it a millisecond is silence.
constexpr double kQuietDbfs = -50.0;
// The floor's tone: A4 at 12 dB below full scale, loud and steady like a note's first second.
constexpr double kFloorHz = 440.0;
constexpr double kFloorLevel = 0.25;
constexpr int kBusyLoops = 2;

struct Options {
  int rounds = 3;
  SoundServer::Kind kind = SoundServer::Kind::kPulseAudio;
  bool sdl = false;  // the fallback, through SDL's own PulseAudio driver
  bool busy = false;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Button releases through XTest on the private display, timed as the server takes them.
class Mouse {
 public:
  explicit Mouse(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!dpy_ || !XTestQueryExtension(dpy_, &event, &error, &major, &minor)) {
      throw std::runtime_error("no XTest on " + display);
    }
  }
  ~Mouse() { XCloseDisplay(dpy_); }
  Mouse(const Mouse&) = delete;
  Mouse& operator=(const Mouse&) = delete;

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
  }
  // Press, a moment, release. The server took the release between the two times returned:
  // before the request was sent, and when XSync returned.
  std::pair<Clock::time_point, Clock::time_point> Click() {
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XSync(dpy_, False);
    std::this_thread::sleep_for(40ms);
    const Clock::time_point sent = Clock::now();
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    return {sent, Clock::now()};
  }

 private:
  Display* dpy_;
};

struct Period {
  double tlengthMs = 0;
  double finalLatencyMs = 0;
};

struct Click {
  int key;
  Clock::time_point released;
  int device;  // how often the program's stream had grown (or its device been replaced) by then
  // For the first note after a quiet while, the sink's state before it; empty for the others.
  std::string quietSink;
};

// The server's own client playing the tone: the target it asked for and the frames of the
// monitor it spans.
struct Floor {
  double latencyMs = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::size_t underruns = 0;
};

// What one run of the program left to work out.
struct Run {
  std::vector<Click> clicks;
  std::vector<double> releaseMs;  // release sent to the X server's reply
  std::vector<Period> periods;    // by device
  std::size_t underruns = 0;
  pid_t barePid = 0;
  double letGoS = 0;
  double quietCpuMs = 0;
  double bareQuietCpuMs = 0;
  std::string quietThreads;  // the program's threads that used CPU in the quiet while
  std::string sinkState;
  std::string audioThreads;
  double idleCpuMs = 0;
  std::vector<MonitorRecording::Arrival> arrivals;
  Pcm heard;  // the monitor up to the program's close
  Floor floor;
  Pcm floorHeard;
  std::string programLoad;  // /proc/loadavg once the program has closed, and after the floor
  std::string floorLoad;
  std::string hold;  // bench_stream_hold's "hold" line; empty for the SDL fallback
};

// Each key's attack offset after its note start in the recording the program carries.
std::vector<double> AttackOffsetsMs() {
  const Pcm recording{Mp3Decoder().DecodeFile(EUMGAM_RECORDING).samples, kSampleRate};
  const std::vector<std::int64_t> attacks = FindAttacks(recording);
  if (attacks.size() != kKeys) throw std::runtime_error("the recording has no 15 attacks");
  std::vector<double> offsets;
  for (int k = 0; k < kKeys; ++k) {
    offsets.push_back(1000.0 * recording.Seconds(attacks[static_cast<std::size_t>(k)]) -
                      (480 + 1210 * k));
  }
  return offsets;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The program's playback streams as the server set them up, in order: a device that fell
// behind is replaced by one with a larger buffer, on a stream of its own.
std::vector<Period> StreamPeriods(const std::string& log) {
  const std::regex requested(R"(Requested tlength=([0-9.]+) ms, minreq=([0-9.]+) ms)");
  const std::regex final(R"(Final latency ([0-9.]+) ms = [0-9.]+ ms \+ 2\*)");
  std::vector<Period> periods;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), requested);
       it != std::sregex_iterator(); ++it) {
    periods.push_back({std::stod((*it)[1]), 0});
  }
  std::size_t n = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), final);
       it != std::sregex_iterator() && n < periods.size(); ++it) {
    periods[n++].finalLatencyMs = std::stod((*it)[1]);
  }
  return periods;
}

// PipeWire logs no streams: the period is the target the program asks for (the server's
// protocol) or SDL's fixed buffer.
std::vector<Period> AskedPeriods(bool sdl) {
  if (sdl) return {{1000.0 * SdlAudioOutput::kBufferFrames / kSampleRate, 0}};
  return {{static_cast<double>(PulseAudioOutput::kStartTargetMs), 0}};
}

// The fields of /proc/PID[/task/TID]/stat after the command name, from field 3 on.
std::vector<std::string> StatFields(const fs::path& stat) {
  const std::string text = ReadFile(stat);
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  return {std::istream_iterator<std::string>(fields), {}};
}

// CPU time (user + system) the process has used so far.
double CpuMs(pid_t pid) {
  const std::vector<std::string> f = StatFields(fs::path("/proc") / std::to_string(pid) / "stat");
  // utime and stime: fields 14 and 15.
  return static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) * 1000 /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time (user + system) each thread of the process has used so far, by "name (tid)".
std::map<std::string, double> ThreadCpuMs(pid_t pid) {
  std::map<std::string, double> threads;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
    std::string name = ReadFile(task.path() / "comm");
    name.erase(name.find_last_not_of('\n') + 1);
    const std::vector<std::string> f = StatFields(task.path() / "stat");
    if (f.size() < 13) continue;
    threads[name + " (" + task.path().filename().string() + ")"] =
        static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) * 1000 /
        static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return threads;
}

// The threads that used CPU between two readings, with how much.
std::string ThreadsThatRan(const std::map<std::string, double>& before,
                           const std::map<std::string, double>& after) {
  std::string out;
  for (const auto& [thread, ms] : after) {
    const auto was = before.find(thread);
    const double used = ms - (was == before.end() ? 0 : was->second);
    if (used > 0) out += thread + " " + std::to_string(static_cast<int>(used)) + " ms; ";
  }
  return out.empty() ? "none" : out;
}

// How SDL scheduled its audio threads in the program: name, policy, nice and realtime priority.
std::string AudioThreads(pid_t pid) {
  std::string out;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
    std::string name = ReadFile(task.path() / "comm");
    name.erase(name.find_last_not_of('\n') + 1);
    if (name.rfind("SDLAudio", 0) != 0) continue;
    // nice is field 19, rt_priority 40, policy 41.
    const std::vector<std::string> f = StatFields(task.path() / "stat");
    if (f.size() < 39) continue;
    const char* policies[] = {"SCHED_OTHER", "SCHED_FIFO", "SCHED_RR",
                              "SCHED_BATCH", "?",          "SCHED_IDLE"};
    const int policy = std::stoi(f[38]);
    out += name + " " + (policy >= 0 && policy < 6 ? policies[policy] : "?") + " nice " + f[16] +
           " rtprio " + f[37] + "; ";
  }
  return out.empty() ? "none found" : out;
}

// Clicks every key, rounds times over, each once the note before has ended.
std::vector<Click> ClickEveryKey(const XSession& x, const ProgramDriver& program, int rounds,
                                 std::vector<double>& releaseMs) {
  const Rect client = x.Geometry(program.Main()).client;
  Mouse mouse(x.Display());
  std::vector<Click> clicks;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kKeys; ++k) {
      const Spot spot = KeySpot(k);
      mouse.MoveTo(client.left + spot.x, client.top + spot.y);
      std::this_thread::sleep_for(150ms);
      const auto [sent, taken] = mouse.Click();
      releaseMs.push_back(Ms(taken - sent));
      // The note blocks the program for a second; a stream grown for it has grown by then.
      std::this_thread::sleep_for(1300ms);
      const auto replaced =
          static_cast<int>(Occurrences(ReadFile(program.LogFile()), "the sound server ran dry"));
      clicks.push_back({k, sent, replaced, ""});
    }
  }
  return clicks;
}

// Busy loops, each a process of its own; ended by pid when the vector goes, whether the run
// got through or not, and by the kernel if this process dies first.
std::vector<std::unique_ptr<Child>> SpinBusyLoops(int count, const fs::path& work) {
  std::vector<std::unique_ptr<Child>> loops;
  for (int i = 0; i < count; ++i) {
    loops.push_back(
        std::make_unique<Child>(std::vector<std::string>{"sh", "-c", "while :; do :; done"},
                                Environment(), work / "busy.log"));
  }
  return loops;
}

// Seconds of sound: the milliseconds above the quiet level, and the holes inside notes, which
// belong to the sound they broke.
double SoundSeconds(const Pcm& pcm, const std::vector<Span>& holes) {
  const auto quiet = static_cast<int>(32768.0 * std::pow(10.0, kQuietDbfs / 20.0));
  const std::int64_t block = pcm.rate / 1000;
  std::int64_t loud = 0;
  for (std::int64_t from = 0; from + block <= pcm.Frames(); from += block) {
    const auto begin = pcm.samples.begin() + static_cast<std::ptrdiff_t>(2 * from);
    loud +=
        std::any_of(begin, begin + 2 * block, [&](std::int16_t s) { return std::abs(s) > quiet; })
            ? block
            : 0;
  }
  for (const Span& h : holes) loud += h.to - h.from;
  return pcm.Seconds(loud);
}

// A steady tone at the program's rate and format, with 5 ms ramps so that it starts and ends
// without a click of its own.
void WriteTone(const fs::path& file, double seconds) {
  const auto frames = static_cast<std::int64_t>(seconds * kSampleRate);
  const std::int64_t ramp = kSampleRate / 200;
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<std::size_t>(2 * frames));
  for (std::int64_t n = 0; n < frames; ++n) {
    const double gain =
        std::min({1.0, static_cast<double>(n) / ramp, static_cast<double>(frames - n) / ramp});
    const auto s = static_cast<std::int16_t>(std::lround(
        32767 * kFloorLevel * gain *
        std::sin(2 * std::numbers::pi * kFloorHz * static_cast<double>(n) / kSampleRate)));
    samples.push_back(s);
    samples.push_back(s);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The server's own client plays the tone into the sink the program played into, its stream
// shaped as the program's starts: the same target, the same request size (SDL's buffer for the
// fallback). pacat drains its stream before it exits, so the tone is heard to its end.
Floor PlayFloor(const SoundServer& server, const MonitorRecording& monitor, double seconds,
                bool sdl, const fs::path& work) {
  const fs::path tone = work / "floor.raw";
  WriteTone(tone, seconds);
  const std::int64_t targetFrames =
      sdl ? SdlAudioOutput::kBufferFrames : FramesInMs(PulseAudioOutput::kStartTargetMs);
  std::vector<std::string> argv = {"pacat",
                                   "--playback",
                                   "--raw",
                                   "--format=s16le",
                                   "--rate=" + std::to_string(kSampleRate),
                                   "--channels=2",
                                   "--channel-map=front-left,front-right",
                                   "--client-name=floor",
                                   "--latency=" + std::to_string(targetFrames * kFrameBytes)};
  if (!sdl) argv.push_back("--process-time=" + std::to_string(kProgramRequestFrames * kFrameBytes));
  argv.push_back(tone.string());
  Floor floor;
  floor.latencyMs = 1000.0 * static_cast<double>(targetFrames) / kSampleRate;
  floor.from = monitor.Frames();
  Child pacat(argv, server.ClientEnv(), work / "pacat.log");
  const auto status = pacat.WaitFor(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) + 30s);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    throw std::runtime_error("pacat ended with " + DescribeStatus(status) + ": " +
                             ReadFile(work / "pacat.log"));
  }
  // The tone's last frames reach the recorder a fragment later.
  std::this_thread::sleep_for(300ms);
  floor.to = monitor.Frames();
  return floor;
}

// The least constant delay a stream of the program's shape allows on this server, read by a
// bare client of the server's own library over kHoldSeconds: bench_stream_hold's "hold" line.
std::string ReadStreamHold(const SoundServer& server, const fs::path& work) {
  const fs::path out = work / "stream_hold.txt";
  Child probe({EUMGAM_STREAM_HOLD, std::to_string(kHoldSeconds),
               std::to_string(FramesInMs(PulseAudioOutput::kStartTargetMs)),
               std::to_string(kProgramRequestFrames), std::to_string(kSampleRate)},
              server.ClientEnv(), out);
  const auto status = probe.WaitFor(std::chrono::seconds(kHoldSeconds) + 30s);
  const std::string text = ReadFile(out);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    throw std::runtime_error("bench_stream_hold ended with " + DescribeStatus(status) + ": " +
                             text);
  }
  const std::size_t at = text.find("hold ");
  if (at == std::string::npos) throw std::runtime_error("bench_stream_hold said: " + text);
  std::fprintf(stderr, "the floor's stream, as the server gave it (frames): %s",
               text.substr(0, at).c_str());
  return text.substr(at, text.find('\n', at) - at);
}

// Until the program has no stream left on the server.
void WaitForLetGo(const SoundServer& server) {
  const auto none = [&] { return !server.AnyStreamPlays(); };
  if (!Eventually(60s, none, 100ms)) {
    throw std::runtime_error("the program did not cork or let go of its stream within a minute");
  }
}

// Waits until the program has no stream left on the server (and, where the server suspends
// idle sinks, until the sink is suspended), then measures its CPU time and the bare window's
// over kIdleSeconds, and reads the sink's state.
void WaitForQuiet(const SoundServer& server, bool sinkSuspends, pid_t pid,
                  Clock::time_point windowUp, Run& run) {
  WaitForLetGo(server);
  run.letGoS = std::chrono::duration<double>(Clock::now() - windowUp).count();
  if (sinkSuspends && !Eventually(
                          20s, [&] { return server.SinkState() == "SUSPENDED"; }, 100ms)) {
    throw std::runtime_error("the sink was not suspended 20 s after the program let go; it is " +
                             server.SinkState());
  }
  const double programBefore = CpuMs(pid);
  const double bareBefore = CpuMs(run.barePid);
  const std::map<std::string, double> threadsBefore = ThreadCpuMs(pid);
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  run.quietCpuMs = CpuMs(pid) - programBefore;
  run.quietThreads = ThreadsThatRan(threadsBefore, ThreadCpuMs(pid));
  run.bareQuietCpuMs = CpuMs(run.barePid) - bareBefore;
  run.sinkState = server.SinkState();
}

// The first note after a quiet while: the pointer comes over the window from outside it, then
// clicks a key.
Click ClickAfterQuiet(const XSession& x, const ProgramDriver& program, const SoundServer& server,
                      std::vector<double>& releaseMs) {
  const Rect client = x.Geometry(program.Main()).client;
  const Spot spot = KeySpot(kQuietKey);
  Mouse mouse(x.Display());
  // The screen's corner, outside the window and its frame.
  mouse.MoveTo(0, 0);
  std::this_thread::sleep_for(300ms);
  const std::string sinkState = server.SinkState();
  mouse.MoveTo(client.left + spot.x, client.top + spot.y);
  std::this_thread::sleep_for(150ms);
  const auto [sent, taken] = mouse.Click();
  releaseMs.push_back(Ms(taken - sent));
  std::this_thread::sleep_for(1300ms);
  return {kQuietKey, sent, 0, sinkState};
}

// The program on a private server, idle for a while, then clicked key by key; the server's
// monitor recorded throughout.
Run RunProgram(int rounds, SoundServer::Kind kind, const std::string& sdlDriver,
               const fs::path& work) {
  XSession x(work);
  // As a desktop runs it: Debian's scheduling for the server, which then logs underruns.
  // As a desktop's PulseAudio does, the server suspends an idle sink; the recording lets it.
  const bool sinkSuspends = kind == SoundServer::Kind::kPulseAudio;
  SoundServer server(
      kind, work,
      {.desktopScheduling = true, .debugLog = true, .suspendOnIdleSeconds = sinkSuspends ? 1 : 0});
  MonitorRecording monitor(
      server, work / "monitor.raw", server.SinkRate(), 2,
      sinkSuspends ? MonitorRecording::Sink::kMaySuspend : MonitorRecording::Sink::kKeptAwake);
  ProgramDriver program(EUMGAM_PROGRAM, x, work);
  program.LaunchToMainWindow(
      {.sound = SoundRoute::kServer, .sdlDriver = sdlDriver, .server = &server});
  const Clock::time_point windowUp = Clock::now();
  x.Activate(program.Main());
  std::this_thread::sleep_for(500ms);

  // The yardstick for the quiet while, settled by then.
  Child bare({EUMGAM_BARE_WINDOW}, x.Env(), work / "bare_window.log");
  Run run;
  run.barePid = bare.Pid();
  const pid_t pid = program.Process().Pid();
  run.audioThreads = AudioThreads(pid);
  // What the program costs while it waits for the user, its device playing silence.
  const double cpuBefore = CpuMs(pid);
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  run.idleCpuMs = CpuMs(pid) - cpuBefore;

  WaitForQuiet(server, sinkSuspends, pid, windowUp, run);
  run.clicks.push_back(ClickAfterQuiet(x, program, server, run.releaseMs));
  if (sinkSuspends) {
    // Once more, with a recorder that holds the sink running through the quiet while.
    Child awake({"parecord", "--raw", "--device=" + server.MonitorName(), "/dev/null"},
                server.ClientEnv(), work / "keep_awake.log");
    WaitForLetGo(server);
    std::this_thread::sleep_for(2s);
    run.clicks.push_back(ClickAfterQuiet(x, program, server, run.releaseMs));
  }
  const std::vector<Click> clicks = ClickEveryKey(x, program, rounds, run.releaseMs);
  run.clicks.insert(run.clicks.end(), clicks.begin(), clicks.end());
  std::this_thread::sleep_for(500ms);
  if (kind == SoundServer::Kind::kPulseAudio) {
    const std::string serverLog = ReadFile(server.Folder() / "pulseaudio.log");
    run.periods = StreamPeriods(serverLog);
    // A stream opened again after the quiet while has the size of the one before it.
    run.periods.erase(
        std::unique(run.periods.begin(), run.periods.end(),
                    [](const Period& a, const Period& b) { return a.tlengthMs == b.tlengthMs; }),
        run.periods.end());
    run.underruns = Occurrences(serverLog, "Requesting rewind due to end of underrun");
  } else {
    run.periods = AskedPeriods(!sdlDriver.empty());
  }
  program.RequestClose();
  program.Process().WaitFor(20s);
  std::this_thread::sleep_for(500ms);
  run.programLoad = ReadFile("/proc/loadavg");

  // The floor, for as long as the program's notes sounded.
  const std::int64_t programFrames = monitor.Frames();
  const Pcm programPart{monitor.Samples(), monitor.Rate()};
  std::vector<Span> holes;
  FindAttacks(programPart, &holes);
  const auto underruns = [&] {
    return Occurrences(ReadFile(server.Folder() / "pulseaudio.log"),
                       "Requesting rewind due to end of underrun");
  };
  const std::size_t underrunsBefore = kind == SoundServer::Kind::kPulseAudio ? underruns() : 0;
  run.floor = PlayFloor(server, monitor, std::max(5.0, SoundSeconds(programPart, holes)),
                        !sdlDriver.empty(), work);
  if (kind == SoundServer::Kind::kPulseAudio) run.floor.underruns = underruns() - underrunsBefore;
  run.floorLoad = ReadFile("/proc/loadavg");
  if (sdlDriver.empty()) run.hold = ReadStreamHold(server, work);
  monitor.Stop();
  run.arrivals = monitor.Arrivals();
  std::vector<std::int16_t> samples = monitor.Samples();
  const auto frame = [&](std::int64_t f) {
    return samples.begin() + static_cast<std::ptrdiff_t>(2 * std::min(f, monitor.Frames()));
  };
  run.floorHeard =
      Pcm{std::vector<std::int16_t>(frame(run.floor.from), frame(run.floor.to)), monitor.Rate()};
  samples.erase(frame(programFrames), samples.end());
  run.heard = Pcm{std::move(samples), monitor.Rate()};
  return run;
}

// The null sink's clock on the steady clock. The sink wakes when its clock reaches the next
// frame it owes and renders from there (and some way ahead), so the first frame of each
// delivery is never rendered before its time; reads that come within 3 ms of each other are
// pieces of one delivery. A suspended sink renders nothing, and its clock starts afresh when it
// wakes: deliveries that come later than their frames account for by more than kResumeGap
// begin a stretch of their own, and a frame is placed by the deliveries of its stretch only.
class SinkClock {
 public:
  SinkClock(const std::vector<MonitorRecording::Arrival>& arrivals, int rate) : rate_(rate) {
    std::int64_t before = 0;
    for (const auto& a : arrivals) {
      if (deliveries_.empty() || a.time - deliveries_.back().time > 3ms) {
        deliveries_.push_back({a.time, before, 0});
      }
      before = a.frames;
    }
    for (std::size_t i = 1; i < deliveries_.size(); ++i) {
      const Delivery& last = deliveries_[i - 1];
      Delivery& next = deliveries_[i];
      const bool resumed = next.time - last.time - Span(next.frame - last.frame) > kResumeGap;
      next.stretch = last.stretch + (resumed ? 1 : 0);
    }
    const std::size_t stretches = deliveries_.empty() ? 0 : deliveries_.back().stretch + 1;
    t0_.assign(stretches, Clock::time_point::max());
    for (const Delivery& d : deliveries_) {
      t0_[d.stretch] = std::min(t0_[d.stretch], d.time - Span(d.frame));
    }
  }

  // When the frame was rendered. Placed by the deliveries around it only: a sink that falls
  // far enough behind skips ahead, and the frames before and after the skip then keep
  // different clocks.
  Clock::time_point TimeOf(std::int64_t frame) const {
    const std::size_t stretch = StretchOf(frame);
    Clock::time_point local = Clock::time_point::max();
    for (const Delivery& d : deliveries_) {
      if (d.stretch == stretch && std::abs(d.frame - frame) <= rate_ * 3 / 10) {
        local = std::min(local, d.time - Span(d.frame));
      }
    }
    return (local == Clock::time_point::max() ? t0_.at(stretch) : local) + Span(frame);
  }

  // How late each delivery came after its first frame's time.
  std::vector<double> LagsMs() const {
    std::vector<double> lags;
    for (const Delivery& d : deliveries_) {
      lags.push_back(Ms(d.time - t0_[d.stretch] - Span(d.frame)));
    }
    return lags;
  }

  // How many times the sink's clock started afresh (it woke from suspension).
  std::size_t Resumes() const { return t0_.empty() ? 0 : t0_.size() - 1; }

 private:
  static constexpr auto kResumeGap = 100ms;

  struct Delivery {
    Clock::time_point time;
    std::int64_t frame;   // its first frame
    std::size_t stretch;  // of the sink's clock
  };

  std::size_t StretchOf(std::int64_t frame) const {
    std::size_t stretch = 0;
    for (const Delivery& d : deliveries_) {
      if (d.frame > frame) break;
      stretch = d.stretch;
    }
    return stretch;
  }

  Clock::duration Span(std::int64_t frames) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / rate_));
  }

  int rate_;
  std::vector<Delivery> deliveries_;
  std::vector<Clock::time_point> t0_;  // by stretch
};

// Where each dropout fell: how far into the note that was sounding.
std::string DescribeDropouts(const std::vector<std::int64_t>& attacks,
                             const std::vector<Span>& dropouts, int rate) {
  std::string places;
  for (const Span& d : dropouts) {
    const auto note =
        std::find_if(attacks.rbegin(), attacks.rend(), [&](std::int64_t a) { return a <= d.from; });
    places += (note == attacks.rend()
                   ? std::string("before any note")
                   : std::to_string(static_cast<int>(1000.0 * (d.from - *note) / rate)) +
                         " ms into note " + std::to_string(attacks.rend() - note) + " of " +
                         std::to_string(attacks.size())) +
              " (" + std::to_string(static_cast<int>(1000.0 * (d.to - d.from) / rate)) + " ms); ";
  }
  return places;
}

// Each click against the first attack after it, on one clock; the clicks whose note cannot be
// named are left out, with a word why.
void PrintClicks(const Run& run, const SinkClock& clock, const std::vector<std::int64_t>& attacks,
                 const std::vector<Span>& dropouts) {
  std::size_t counted = 0;
  for (const Click& click : run.clicks) {
    const int key = click.key;
    const Clock::time_point released = click.released;
    const auto next = std::find_if(attacks.begin(), attacks.end(),
                                   [&](std::int64_t a) { return clock.TimeOf(a) > released; });
    if (next == attacks.end() || Ms(clock.TimeOf(*next) - released) > 1000) {
      throw std::runtime_error("no attack within a second of the click on key " +
                               std::to_string(key));
    }
    // Dropouts can leave a note too broken to name.
    const auto pitch = PitchOfNote(run.heard, *next, dropouts);
    if (!pitch || pitch->key != key) {
      std::fprintf(
          stderr, "click on key %d not counted: %s at %.3f s of the monitor\n", key,
          pitch ? ("key " + std::to_string(pitch->key) + " heard").c_str() : "no clear note",
          run.heard.Seconds(*next));
      continue;
    }
    const double ms = Ms(clock.TimeOf(*next) - released);
    if (click.quietSink.empty()) {
      std::printf("click %d %d %.3f\n", click.device, key, ms);
    } else {
      std::printf("quiet %d %d %.3f %s\n", click.device, key, ms, click.quietSink.c_str());
    }
    ++counted;
  }
  if (counted == 0) throw std::runtime_error("no click counted");
}

int Measure(const Options& options) {
  std::string pattern = (fs::temp_directory_path() / "eumgam-latency-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  const fs::path work = pattern;
  const SoundServer::Kind kind = options.kind;

  const std::vector<double> offsets = AttackOffsetsMs();
  // Spinning from before the program starts until the floor's tone has ended.
  std::vector<std::unique_ptr<Child>> busy = SpinBusyLoops(options.busy ? kBusyLoops : 0, work);
  const Run run = RunProgram(options.rounds, kind, options.sdl ? "pulseaudio" : "", work);
  busy.clear();
  const SinkClock clock(run.arrivals, run.heard.rate);
  std::vector<Span> dropouts;
  const std::vector<std::int64_t> attacks = FindAttacks(run.heard, &dropouts);
  std::vector<Span> floorHoles;
  const std::vector<std::int64_t> floorAttacks = FindAttacks(run.floorHeard, &floorHoles);

  std::fprintf(stderr, "load average once the program had closed: %s", run.programLoad.c_str());
  std::fprintf(stderr, "load average once the floor's tone had ended: %s", run.floorLoad.c_str());
  std::fprintf(stderr, "dropouts inside notes (the server's buffer ran dry): %zu %s\n",
               dropouts.size(), DescribeDropouts(attacks, dropouts, run.heard.rate).c_str());
  std::fprintf(stderr, "underruns of the program's streams in the server's log: %zu\n",
               run.underruns);
  std::fprintf(
      stderr, "the floor (pacat, %.2f ms): holes %zu %s; underruns in the server's log %zu\n",
      run.floor.latencyMs, floorHoles.size(),
      DescribeDropouts(floorAttacks, floorHoles, run.floorHeard.rate).c_str(), run.floor.underruns);
  // A break of 250 ms or more reads as a note of its own, not as a hole.
  if (floorAttacks.size() != 1) {
    std::fprintf(stderr, "the floor's tone started %zu times: it broke off for 250 ms or more\n",
                 floorAttacks.size());
  }
  std::fprintf(stderr, "the program's audio threads: %s\n", run.audioThreads.c_str());
  std::fprintf(stderr, "idle CPU of the program (user + system) over %d s: %.0f ms\n", kIdleSeconds,
               run.idleCpuMs);
  std::fprintf(stderr, "the sink woke from suspension %zu times\n", clock.Resumes());
  std::fprintf(stderr, "the program's threads that used CPU in the quiet while: %s\n",
               run.quietThreads.c_str());

  std::printf("server %s\n", SoundServer::Name(kind).c_str());
  std::printf("letgo %.1f\n", run.letGoS);
  std::printf("quietcpu %.0f %.0f\n", run.quietCpuMs, run.bareQuietCpuMs);
  std::printf("sink %s\n", run.sinkState.empty() ? "unknown" : run.sinkState.c_str());
  std::printf("output %s\n", options.sdl ? "sdl" : "protocol");
  std::printf("busy %d\n", options.busy ? kBusyLoops : 0);
  std::printf("floor %.2f\n", run.floor.latencyMs);
  if (!run.hold.empty()) std::printf("%s\n", run.hold.c_str());
  std::printf("holes program %zu %.1f\n", dropouts.size(), SoundSeconds(run.heard, dropouts));
  std::printf("holes pacat %zu %.1f\n", floorHoles.size(),
              SoundSeconds(run.floorHeard, floorHoles));
  std::printf("load program %s\n", run.programLoad.substr(0, run.programLoad.find(' ')).c_str());
  std::printf("load pacat %s\n", run.floorLoad.substr(0, run.floorLoad.find(' ')).c_str());
  for (int k = 0; k < kKeys; ++k) {
    std::printf("offset %d %.3f\n", k, offsets[static_cast<std::size_t>(k)]);
  }
  for (std::size_t d = 0; d < run.periods.size(); ++d) {
    std::printf("period %zu %.3f %.3f\n", d, run.periods[d].tlengthMs,
                run.periods[d].finalLatencyMs);
  }
  for (const double ms : run.releaseMs) std::printf("release %.3f\n", ms);
  for (const double ms : clock.LagsMs()) std::printf("lag %.3f\n", ms);
  try {
    PrintClicks(run, clock, attacks, dropouts);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + "; logs in " + work.string());
  }
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options;
    if (argc > 1) options.rounds = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i) {
      const std::string word = argv[i];
      if (word == "pulseaudio") {
        options.kind = SoundServer::Kind::kPulseAudio;
      } else if (word == "pipewire") {
        options.kind = SoundServer::Kind::kPipeWire;
      } else if (word == "sdl") {
        options.sdl = true;
      } else if (word == "busy") {
        options.busy = true;
      } else {
        std::cerr << "usage: bench_audible_latency [rounds] [pulseaudio|pipewire] [sdl] [busy]\n";
        return 2;
      }
    }
    return Measure(options);
  } catch (const std::exception& e) {
    std::cerr << "bench_audible_latency: " << e.what() << "\n";
    return 1;
  }
}
