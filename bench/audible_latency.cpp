// SPDX-License-Identifier: GPL-3.0-or-later
// Audible latency on the user's path: from the release of the mouse button over a key reaching
// the program to that key's attack leaving the sound server, for each of the 15 keys, through a
// private PulseAudio server with a null sink, quoted against the device period of the same run.
//
// What is measured, exactly:
//  - t_release: the steady clock just before the XTest button release is sent; XSync then
//    returns once the X server has processed it and queued it to the program (the time that
//    takes is printed: it bounds how much later than t_release the release really came).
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
//
// The player places every command one buffer after it was issued (FrameClock), so the
// latency is the same whatever the phase of the click against the device's period: one
// buffer plus what the server holds ahead, plus the attack offset.
//
// Usage: bench_audible_latency [rounds] [pipewire]   (clicks per key, default 3; the server,
// default PulseAudio; with PipeWire the program reaches it through its PulseAudio server, the
// period is the buffer the program asks for and underruns are not counted)

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFormat.h"
#include "Mp3Decoder.h"
#include "NoteAnalysis.h"
#include "Process.h"
#include "SdlAudioOutput.h"
#include "SoundServer.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const std::string kMainTitle = "^음감 · 절대음감 연습 — 만든이 eumgam 개발팀$";
const std::string kIntroTitle = "^Intro\\.\\.$";
constexpr int kKeys = 15;
constexpr double kGoalMarginMs = 10;
constexpr double kGoalSpreadMs = 5;
constexpr int kIdleSeconds = 10;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

// CPU time (user + system) the process has used so far.
double CpuMs(pid_t pid) {
  const std::string stat = ReadFile(fs::path("/proc") / std::to_string(pid) / "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
  // utime and stime: fields 14 and 15.
  return static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) * 1000 /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// How SDL scheduled its audio threads in the program: name, policy, nice and realtime priority.
std::string AudioThreads(pid_t pid) {
  std::string out;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
    std::string name = ReadFile(task.path() / "comm");
    name.erase(name.find_last_not_of('\n') + 1);
    if (name.rfind("SDLAudio", 0) != 0) continue;
    // After the command name in parentheses: field 3 on. nice is field 19, rt_priority 40,
    // policy 41.
    const std::string stat = ReadFile(task.path() / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() < 39) continue;
    const char* policies[] = {"SCHED_OTHER", "SCHED_FIFO", "SCHED_RR",
                              "SCHED_BATCH", "?",          "SCHED_IDLE"};
    const int policy = std::stoi(f[38]);
    out += name + " " + (policy >= 0 && policy < 6 ? policies[policy] : "?") + " nice " + f[16] +
           " rtprio " + f[37] + "; ";
  }
  return out.empty() ? "none found" : out;
}

int Main(int rounds, SoundServer::Kind kind) {
  std::string pattern = (fs::temp_directory_path() / "eumgam-latency-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  const fs::path work = pattern;
  fs::create_directories(work / "tmp");

  // Each key's attack offset after its note start in the recording the program carries.
  const Pcm recording{Mp3Decoder().DecodeFile(EUMGAM_RECORDING).samples, kSampleRate};
  const std::vector<std::int64_t> recordedAttacks = FindAttacks(recording);
  if (recordedAttacks.size() != kKeys) throw std::runtime_error("the recording has no 15 attacks");
  std::vector<double> offsetMs;
  for (int k = 0; k < kKeys; ++k) {
    offsetMs.push_back(1000.0 * recording.Seconds(recordedAttacks[static_cast<std::size_t>(k)]) -
                       (480 + 1210 * k));
  }

  // By device: the program replaces one that fell behind by one with a larger buffer.
  std::map<int, std::vector<std::vector<double>>> latency;
  std::vector<Period> periods;
  double alignSpreadMs = 0;
  std::size_t dropoutCount = 0;
  std::size_t underruns = 0;
  std::string dropoutPlaces;
  std::string audioThreads;
  double idleCpuMs = 0;
  std::vector<double> bracket;  // release sent to XSync back, ms
  {
    XSession x(work);
    // As a desktop runs it: Debian's scheduling for the server, which then logs underruns.
    SoundServer server(kind, work, {.desktopScheduling = true, .debugLog = true});
    MonitorRecording monitor(server, work / "monitor.raw", server.SinkRate(), 2);

    Environment env = x.Env();
    env.Set("QT_QPA_PLATFORM", "xcb").Set("TMPDIR", (work / "tmp").string());
    server.AddClientEnv(env, "pulseaudio");
    Child program({EUMGAM_PROGRAM}, env, work / "program.log");
    const WindowId main = x.WaitForWindow(kMainTitle, 60s);
    const WindowId intro = x.WaitForWindow(kIntroTitle, 60s);
    // The intro floats over the keyboard; closing it only hides it.
    std::this_thread::sleep_for(1s);
    x.RequestClose(intro);
    if (!Eventually(10s, [&] { return x.VisibleWindows(kIntroTitle).empty(); })) {
      throw std::runtime_error("the intro window stays");
    }
    x.Activate(main);
    std::this_thread::sleep_for(500ms);
    const Rect client = x.Geometry(main).client;
    audioThreads = AudioThreads(program.Pid());
    // What the program costs while it waits for the user, its device playing silence.
    const double cpuBefore = CpuMs(program.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    idleCpuMs = CpuMs(program.Pid()) - cpuBefore;

    Mouse mouse(x.Display());
    struct Click {
      int key;
      Clock::time_point released;
      int device;  // how many devices the program had replaced once it played the note
    };
    std::vector<Click> clicks;
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < kKeys; ++k) {
        // The centre of the key in the white-key band, below the pointer picture's rows.
        mouse.MoveTo(client.left + 4 + 25 * k + 12, client.top + 72 + 110);
        std::this_thread::sleep_for(150ms);
        const auto [sent, taken] = mouse.Click();
        bracket.push_back(Ms(taken - sent));
        // The note blocks the program for a second; a device replaced for it is replaced by then.
        std::this_thread::sleep_for(1300ms);
        const auto replaced = static_cast<int>(
            Occurrences(ReadFile(work / "program.log"), "the sound device fell behind"));
        clicks.push_back({k, sent, replaced});
      }
    }
    std::this_thread::sleep_for(500ms);
    if (kind == SoundServer::Kind::kPulseAudio) {
      const std::string serverLog = ReadFile(server.Folder() / "pulseaudio.log");
      periods = StreamPeriods(serverLog);
      underruns = Occurrences(serverLog, "Requesting rewind due to end of underrun");
    } else {
      // PipeWire logs neither: the period is the buffer the program asks SDL for, doubled for
      // each device replaced.
      for (int frames = SdlAudioOutput::kStartBufferFrames;
           frames <= SdlAudioOutput::kLargestBufferFrames; frames *= 2) {
        periods.push_back({1000.0 * frames / kSampleRate, 0});
      }
    }
    x.RequestClose(main);
    program.WaitFor(20s);
    monitor.Stop();

    // T0: the null sink's clock on the steady clock. The sink wakes when its clock reaches the
    // next frame it owes and renders from there (and some way ahead), so the first frame of
    // each delivery is never rendered before its time; reads that come within 3 ms of each
    // other are pieces of one delivery.
    const std::vector<MonitorRecording::Arrival> arrivals = monitor.Arrivals();
    const int rate = monitor.Rate();
    const auto frameSpan = [&](std::int64_t frames) {
      return std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(frames) / rate));
    };
    std::vector<Clock::time_point> deliveryTime;
    std::vector<std::int64_t> deliveryFrame;  // its first frame
    std::int64_t before = 0;
    for (const auto& a : arrivals) {
      if (deliveryTime.empty() || a.time - deliveryTime.back() > 3ms) {
        deliveryTime.push_back(a.time);
        deliveryFrame.push_back(before);
      }
      before = a.frames;
    }
    Clock::time_point t0 = Clock::time_point::max();
    for (std::size_t i = 0; i < deliveryTime.size(); ++i) {
      t0 = std::min(t0, deliveryTime[i] - frameSpan(deliveryFrame[i]));
    }
    std::vector<double> lead;  // how late each delivery came after its first frame's time
    for (std::size_t i = 0; i < deliveryTime.size(); ++i) {
      lead.push_back(Ms(deliveryTime[i] - t0 - frameSpan(deliveryFrame[i])));
    }
    alignSpreadMs = Median(lead);

    const Pcm heard{monitor.Samples(), rate};
    std::vector<Span> dropouts;
    const std::vector<std::int64_t> attacks = FindAttacks(heard, &dropouts);
    dropoutCount = dropouts.size();
    // Where each dropout fell: how far into the note that was sounding.
    for (const Span& d : dropouts) {
      const auto note = std::find_if(attacks.rbegin(), attacks.rend(),
                                     [&](std::int64_t a) { return a <= d.from; });
      dropoutPlaces += (note == attacks.rend()
                            ? std::string("before any note")
                            : std::to_string(static_cast<int>(1000.0 * (d.from - *note) / rate)) +
                                  " ms into note " + std::to_string(attacks.rend() - note) +
                                  " of " + std::to_string(attacks.size())) +
                       " (" + std::to_string(static_cast<int>(1000.0 * (d.to - d.from) / rate)) +
                       " ms); ";
    }
    // Placed by the deliveries around the frame only: a sink that falls far enough behind
    // skips ahead, and the frames before and after the skip then keep different clocks.
    const auto timeOf = [&](std::int64_t frame) {
      Clock::time_point local = Clock::time_point::max();
      for (std::size_t i = 0; i < deliveryTime.size(); ++i) {
        if (std::abs(deliveryFrame[i] - frame) <= rate * 3 / 10) {
          local = std::min(local, deliveryTime[i] - frameSpan(deliveryFrame[i]));
        }
      }
      return (local == Clock::time_point::max() ? t0 : local) + frameSpan(frame);
    };
    for (const auto& [key, released, device] : clicks) {
      const auto next = std::find_if(attacks.begin(), attacks.end(),
                                     [&](std::int64_t a) { return timeOf(a) > released; });
      if (next == attacks.end() || Ms(timeOf(*next) - released) > 1000) {
        throw std::runtime_error("no attack within a second of the click on key " +
                                 std::to_string(key) + "; logs in " + work.string());
      }
      // Dropouts can leave a note too broken to name; such a click is not counted.
      const auto pitch = PitchOfNote(heard, *next, dropouts);
      if (!pitch || pitch->key != key) {
        std::printf(
            "click on key %d not counted: %s at %.3f s of the monitor\n", key,
            pitch ? ("key " + std::to_string(pitch->key) + " heard").c_str() : "no clear note",
            heard.Seconds(*next));
        continue;
      }
      auto& byKey = latency[device];
      byKey.resize(kKeys);
      byKey[static_cast<std::size_t>(key)].push_back(Ms(timeOf(*next) - released));
    }
  }
  fs::remove_all(work);

  std::printf("load average at the end: %s", ReadFile("/proc/loadavg").c_str());
  std::printf(
      "clock alignment: chunks reached the recorder a median %.2f ms after the sink's "
      "clock placed them\n",
      alignSpreadMs);
  std::printf("release sent to the X server's reply: median %.2f ms, max %.2f ms\n",
              Median(bracket), *std::max_element(bracket.begin(), bracket.end()));
  std::printf("dropouts inside notes (the server's buffer ran dry): %zu %s\n", dropoutCount,
              dropoutPlaces.c_str());
  std::printf("underruns of the program's streams in the server's log: %zu\n", underruns);
  std::printf("the program's audio threads: %s\n", audioThreads.c_str());
  std::printf("idle CPU of the program (user + system) over %d s: %.0f ms\n", kIdleSeconds,
              idleCpuMs);
  if (latency.empty()) throw std::runtime_error("no click counted");
  for (const auto& [device, byKey] : latency) {
    if (static_cast<std::size_t>(device) >= periods.size()) {
      throw std::runtime_error("no stream found for device " + std::to_string(device + 1));
    }
    const Period& period = periods[static_cast<std::size_t>(device)];
    const double periodMs = period.tlengthMs;
    std::printf("\ndevice %d of the program\n", device + 1);
    if (kind == SoundServer::Kind::kPulseAudio) {
      std::printf(
          "device period: SDL buffer as the server got it %.2f ms (tlength); "
          "server's final stream latency %.2f ms\n",
          period.tlengthMs, period.finalLatencyMs);
    } else {
      std::printf("device period: SDL buffer as the program asks for it %.2f ms\n", periodMs);
    }
    std::printf("%4s %10s %10s %10s %10s %14s %7s\n", "key", "attack@", "median", "min", "max",
                "to 1st sample", "clicks");
    std::vector<double> medians;
    for (int k = 0; k < kKeys; ++k) {
      const auto& v = byKey[static_cast<std::size_t>(k)];
      if (v.empty()) continue;
      const double m = Median(v);
      medians.push_back(m);
      std::printf("%4d %8.1fms %8.1fms %8.1fms %8.1fms %12.1fms %7zu\n", k,
                  offsetMs[static_cast<std::size_t>(k)], m, *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()), m - offsetMs[static_cast<std::size_t>(k)],
                  v.size());
    }
    const double worst = *std::max_element(medians.begin(), medians.end());
    const double spread = worst - *std::min_element(medians.begin(), medians.end());
    std::printf(
        "click to attack, median per key (%zu keys): worst %.1f ms = %.2f periods; goal <= 1 "
        "period + %.0f ms = %.1f ms: %s\n",
        medians.size(), worst, worst / periodMs, kGoalMarginMs, periodMs + kGoalMarginMs,
        worst <= periodMs + kGoalMarginMs ? "met" : "NOT met");
    std::printf("spread across keys: %.1f ms; goal <= %.0f ms: %s\n", spread, kGoalSpreadMs,
                spread <= kGoalSpreadMs ? "met" : "NOT met");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool pipewire = argc > 2 && std::string(argv[2]) == "pipewire";
    return Main(rounds, pipewire ? SoundServer::Kind::kPipeWire : SoundServer::Kind::kPulseAudio);
  } catch (const std::exception& e) {
    std::cerr << "bench_audible_latency: " << e.what() << "\n";
    return 1;
  }
}
