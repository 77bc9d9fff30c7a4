// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Process.h"
#include "ProgramLayout.h"
#include "XSession.h"

namespace e2e {

class SoundServer;

// Where the program's sound goes.
enum class SoundRoute {
  kCapture,  // SDL's disk driver, into the capture file
  kDriver,   // the SDL driver sdlDriver names, and no other
  kServer,   // a private sound server, through SDL's driver sdlDriver, or SDL's own choice
  kNone,     // a machine without sound: no server or device in reach, no driver chosen
};

struct ProgramOptions {
  SoundRoute sound = SoundRoute::kCapture;
  std::string sdlDriver = {};
  const SoundServer* server = nullptr;  // kServer
  // kServer: PulseAudio and ALSA out of the program's reach, as on a PipeWire desktop without
  // pipewire-pulse and without PipeWire's ALSA plugin. (kNone keeps them out of reach anyway.)
  bool onlyPipeWire = false;
  std::filesystem::path tmpdir = {};  // TMPDIR; empty: a folder of the driver's own
  // Where assistive tools meet the program; empty: the sound server's, or the caller's. A
  // server on a session bus (SoundServer::SessionBus) must be given this one.
  std::string sessionBus = {};
  std::string scaleFactor = {};  // QT_SCALE_FACTOR; empty: none
};

// The built program on a private X session, started and driven as a user drives it: the named
// steps the end-to-end tests and the whole-process benchmarks are written in. A step that
// cannot be carried out throws std::runtime_error.
class ProgramDriver {
 public:
  // Starting up and shutting down under AddressSanitizer on a busy machine takes its time.
  static constexpr auto kStartUp = 90s;

  // work holds the program's runtime and temporary folders, its output and its capture.
  ProgramDriver(std::filesystem::path program, const XSession& x, std::filesystem::path work);
  // Ends the program if it still runs.
  ~ProgramDriver();
  ProgramDriver(const ProgramDriver&) = delete;
  ProgramDriver& operator=(const ProgramDriver&) = delete;

  // What the program is started with.
  Environment BuildEnvironment(const ProgramOptions& options) const;

  void Start(const ProgramOptions& options = {});
  WindowId WaitForMainWindow();
  // Starts it and waits for its main window and the intro window over it.
  void LaunchWithIntro(const ProgramOptions& options = {});
  // ... and closes the intro with 확인: the main window waits for the user.
  void LaunchToMainWindow(const ProgramOptions& options = {});
  // Clicks 확인 once the intro has come to rest: a click that missed a moving intro would land
  // on the main window's keyboard. (Resting, not centred: that is for a test to judge.)
  void CloseIntro();

  WindowId Main() const;
  WindowId Intro() const;

  // The window's geometry once the window manager has framed it.
  WindowGeometry Framed(WindowId window) const;
  void ClickIn(WindowId window, Spot spot, int count = 1) const;
  // count clicks on key (0 = C4 ... 14 = C6) in quick succession.
  void ClickKey(int key, int count = 1) const;
  // Types the number of notes into the box under 노드수 and presses 시작.
  void StartQuiz(int notes) const;
  // 전부듣기, or 그만듣기 while listening.
  void ClickListenToAll() const;
  // Asks the window manager to close the main window, as its close box does.
  void RequestClose() const;

  Child& Process() { return *child_; }
  // The end of what the program wrote to stdout and stderr, to go with a failure.
  std::string Output() const;
  std::filesystem::path LogFile() const { return work_ / "program.log"; }
  std::filesystem::path Capture() const { return work_ / "out.raw"; }
  std::filesystem::path Tmp() const { return work_ / "tmp"; }
  std::filesystem::path Runtime() const { return work_ / "runtime"; }

 private:
  std::filesystem::path program_;
  const XSession& x_;
  std::filesystem::path work_;
  std::unique_ptr<Child> child_;
  WindowId main_ = 0;
  WindowId intro_ = 0;
};

}  // namespace e2e
