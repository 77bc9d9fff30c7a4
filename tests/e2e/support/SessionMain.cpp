// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one command inside a private desktop session: an X server (Xvfb) with a window manager
// (openbox), the same session the end-to-end tests use, and tears it all down afterwards.
//
// Usage: e2e_session [--keep] [--sound pulseaudio|pipewire [--faults SECONDS]] -- COMMAND [ARG...]
// The command gets DISPLAY, a private XDG_RUNTIME_DIR, QT_QPA_PLATFORM=xcb and
// EUMGAM_SESSION_DIR (a folder for its own files, removed afterwards unless --keep or the
// command failed). With --sound it also gets a private sound server of that kind, reached
// through its PulseAudio protocol (SDL_AUDIODRIVER unset); without, SDL_AUDIODRIVER is "dummy"
// unless the caller chose one. With --faults the sound server misbehaves every SECONDS, in turn:
// it stops for 20 ms, for 200 ms, its sink is suspended for 300 ms (PulseAudio), and it is
// killed and started again; each fault is named on standard error, and written to the file
// EUMGAM_SESSION_FAULTS names as "START END KIND", in seconds of CLOCK_MONOTONIC (the steady
// clock, Python's time.monotonic()): KIND is stop-20ms, stop-200ms, suspend or restart, END
// the moment the server is back (for a restart, once it has its default sink and that sink
// keeps time again). A fault is written as it begins too, with "-" for END. The exit code is the
// command's, or 128 + the signal that ended it; SIGINT, SIGTERM and SIGHUP sent to this program end
// the command and the session.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "SoundServer.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

std::atomic<int> gStopSignal{0};

extern "C" void OnStopSignal(int signal) {
  gStopSignal.store(signal);
}

int ExitCodeOf(std::optional<int> status) {
  if (!status) return 124;
  if (WIFEXITED(*status)) return WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) return 128 + WTERMSIG(*status);
  return 125;
}

int Usage() {
  std::cerr << "usage: e2e_session [--keep] [--sound pulseaudio|pipewire [--faults SECONDS]] -- "
               "COMMAND [ARG...]\n";
  return 2;
}

double SteadySeconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The next of the faults a real server has, in turn; each written to log as it begins, with
// "-" for its end, and again when it is over. A reader at any time knows a fault under way.
void Misbehave(SoundServer& server, int count, std::ofstream& log) {
  using namespace std::chrono_literals;
  const double start = SteadySeconds();
  static constexpr const char* kKinds[] = {"stop-20ms", "stop-200ms", "suspend", "restart"};
  // PipeWire's pulse server leaves every stream silent after a suspend by hand.
  const bool skipped = count % 4 == 2 && server.GetKind() != SoundServer::Kind::kPulseAudio;
  const char* const kind = kKinds[count % 4];
  if (!skipped) log << std::fixed << start << " - " << kind << std::endl;
  switch (count % 4) {
    case 0:
      std::cerr << "e2e_session: fault " << count << ": the server stops for 20 ms\n";
      server.Freeze(20ms);
      break;
    case 1:
      std::cerr << "e2e_session: fault " << count << ": the server stops for 200 ms\n";
      server.Freeze(200ms);
      break;
    case 2:
      if (!skipped) {
        std::cerr << "e2e_session: fault " << count << ": the sink is suspended for 300 ms\n";
        server.Pactl({"suspend-sink", server.SinkName(), "1"});
        std::this_thread::sleep_for(300ms);
        server.Pactl({"suspend-sink", server.SinkName(), "0"});
      }
      break;
    default:
      std::cerr << "e2e_session: fault " << count << ": the server is killed and restarted\n";
      server.Stop();
      server.Start();
      // Its clients reconnect at once; until its sink keeps time they are all heard late.
      server.WaitUntilSinkKeepsTime();
      break;
  }
  if (!skipped) log << std::fixed << start << " " << SteadySeconds() << " " << kind << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  std::optional<SoundServer::Kind> sound;
  int faultSeconds = 0;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      command.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--keep") {
      keep = true;
    } else if (arg == "--faults" && i + 1 < argc) {
      faultSeconds = std::atoi(argv[++i]);
      if (faultSeconds <= 0) return Usage();
    } else if (arg == "--sound" && i + 1 < argc) {
      const std::string kind = argv[++i];
      if (kind == "pulseaudio") {
        sound = SoundServer::Kind::kPulseAudio;
      } else if (kind == "pipewire") {
        sound = SoundServer::Kind::kPipeWire;
      } else {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  if (command.empty() || (faultSeconds > 0 && !sound)) return Usage();

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);

  std::string pattern = (fs::temp_directory_path() / "eumgam-session-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::cerr << "e2e_session: cannot make " << pattern << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  const fs::path work = pattern;
  int code = 0;
  try {
    const XSession x(work);
    fs::create_directories(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(work / "command");
    Environment env = x.Env();
    const fs::path faultLog = work / "faults";
    std::ofstream faultsOut(faultLog, std::ios::trunc);
    env.Set("XDG_RUNTIME_DIR", (work / "runtime").string())
        .Set("QT_QPA_PLATFORM", "xcb")
        .Set("EUMGAM_SESSION_DIR", (work / "command").string())
        .Set("EUMGAM_SESSION_FAULTS", faultLog.string());
    std::unique_ptr<SoundServer> server;
    if (sound) {
      server = std::make_unique<SoundServer>(*sound, work);
      server->AddClientEnv(env);
    } else if (env.Get("SDL_AUDIODRIVER").empty()) {
      env.Set("SDL_AUDIODRIVER", "dummy");
    }

    Child child(command, env);
    std::optional<int> status;
    auto nextFault = Clock::now() + std::chrono::seconds(faultSeconds);
    int faults = 0;
    while (!status) {
      status = child.WaitFor(100ms);
      if (!status && server && faultSeconds > 0 && Clock::now() >= nextFault) {
        Misbehave(*server, faults++, faultsOut);
        nextFault = Clock::now() + std::chrono::seconds(faultSeconds);
      }
      if (!status && gStopSignal.load() != 0) {
        child.Stop(5s);
        status = child.WaitFor(0s);
      }
    }
    code = gStopSignal.load() != 0 ? 128 + gStopSignal.load() : ExitCodeOf(status);
  } catch (const std::exception& e) {
    std::cerr << "e2e_session: " << e.what() << "\n";
    code = 2;
  }
  if (keep || code != 0) {
    std::cerr << "e2e_session: logs kept in " << work.string() << "\n";
  } else {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return code;
}
