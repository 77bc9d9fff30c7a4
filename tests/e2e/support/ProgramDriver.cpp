// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramDriver.h"

#include <fstream>
#include <optional>
#include <stdexcept>

#include "Eventually.h"
#include "SoundServer.h"

namespace e2e {

namespace fs = std::filesystem;

// Starts one program as a child process in an X session and works its windows with clicks and
// keys. Start builds the environment and spawns the child; WaitForMainWindow and LaunchWithIntro
// then store the window ids that Main and Intro hand out, so the clicking steps need those waits
// first. Click targets come from the layout functions as client-area spots, and ClickIn adds the
// window's current place on the screen. The session is held by reference and must outlive the
// driver.
ProgramDriver::ProgramDriver(fs::path program, const XSession& x, fs::path work)
    : program_(std::move(program)), x_(x), work_(std::move(work)) {
  fs::create_directories(Tmp());
  fs::create_directories(Runtime());
  fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
}

ProgramDriver::~ProgramDriver() {
  if (child_) child_->Stop(2s);
}

Environment ProgramDriver::BuildEnvironment(const ProgramOptions& options) const {
  Environment env = x_.Env();
  env.Set("QT_QPA_PLATFORM", "xcb")
      .Set("TMPDIR", (options.tmpdir.empty() ? Tmp() : options.tmpdir).string())
      .Set("XDG_RUNTIME_DIR", Runtime().string());
  if (!options.scaleFactor.empty()) env.Set("QT_SCALE_FACTOR", options.scaleFactor);

  switch (options.sound) {
    case SoundRoute::kCapture:
      env.Set("SDL_AUDIODRIVER", "disk").Set("SDL_DISKAUDIOFILE", Capture().string());
      break;
    case SoundRoute::kDriver:
      env.Set("SDL_AUDIODRIVER", options.sdlDriver).Unset("SDL_DISKAUDIOFILE");
      break;
    case SoundRoute::kServer:
      if (!options.server) throw std::logic_error("a sound server route without a server");
      env.Unset("SDL_AUDIODRIVER").Unset("SDL_DISKAUDIOFILE");  // none: SDL's own choice
      // This replaces the XDG_RUNTIME_DIR set above with the server's own runtime folder, where
      // clients look for its sockets.
      options.server->AddClientEnv(env, options.sdlDriver);
      break;
    case SoundRoute::kNone:
      env.Unset("SDL_AUDIODRIVER")
          .Unset("SDL_DISKAUDIOFILE")
          .Unset("PIPEWIRE_REMOTE")
          .Set("PIPEWIRE_RUNTIME_DIR", Runtime().string());
      break;
  }
  // This must follow the switch: with kServer and onlyPipeWire it overwrites the PULSE_SERVER and
  // PULSE_CLIENTCONFIG that AddClientEnv has just set, and leaves PIPEWIRE_RUNTIME_DIR as it was.
  if (options.sound == SoundRoute::kNone || options.onlyPipeWire) {
    // No PulseAudio server to reach (the test's own ears use the private server's), and ALSA
    // without a device.
    const fs::path alsaConfig = work_ / "alsa-nothing.conf";
    std::ofstream(alsaConfig).flush();
    std::ofstream(work_ / "pulse-client.conf") << "autospawn = no\n";
    env.Set("PULSE_SERVER", "unix:" + (work_ / "no-pulse-server").string())
        .Set("PULSE_CLIENTCONFIG", (work_ / "pulse-client.conf").string())
        .Set("ALSA_CONFIG_PATH", alsaConfig.string());
  }
  // After the sound server's: a server named outright needs no bus, the assistive tools need
  // this one. A server found on a bus must be found on this one.
  if (!options.sessionBus.empty()) {
    // The server cannot be null here, as the kServer case above has thrown already. A server whose
    // SessionBus() is empty passes.
    if (options.sound == SoundRoute::kServer && !options.server->SessionBus().empty() &&
        options.server->SessionBus() != options.sessionBus) {
      throw std::logic_error("the sound server is on another session bus");
    }
    env.Set("DBUS_SESSION_BUS_ADDRESS", options.sessionBus)
        .Set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
  return env;
}

void ProgramDriver::Start(const ProgramOptions& options) {
  // Nothing resets child_, so a driver serves for one run, even if the program has ended since.
  if (child_) throw std::logic_error("the program was started already");
  child_ = std::make_unique<Child>(std::vector<std::string>{program_.string()},
                                   BuildEnvironment(options), LogFile());
}

WindowId ProgramDriver::WaitForMainWindow() {
  main_ = x_.WaitForWindow(TitleRegex(MainWindow().caption), kStartUp);
  return main_;
}

void ProgramDriver::LaunchWithIntro(const ProgramOptions& options) {
  Start(options);
  WaitForMainWindow();
  intro_ = x_.WaitForWindow(TitleRegex(IntroWindow().caption), kStartUp);
}

void ProgramDriver::LaunchToMainWindow(const ProgramOptions& options) {
  LaunchWithIntro(options);
  CloseIntro();
}

// Polls the geometry every 100 ms until it has repeated five times, six equal readings in a row or
// about half a second. A failed reading empties last, and the count starts again from 0.
void ProgramDriver::CloseIntro() {
  const Rect laidOut = IntroWindow().outer;
  std::optional<Rect> last;
  int still = 0;
  const bool resting = Eventually(
      kStartUp,
      [&] {
        std::optional<Rect> now;
        try {
          now = x_.Geometry(Intro()).outer;
        } catch (const std::exception&) {  // not framed yet
        }
        // Where it was laid out it has not been placed yet.
        const bool placed = now && (now->left != laidOut.left || now->top != laidOut.top);
        still = placed && last && *now == *last ? still + 1 : 0;
        last = now;
        return still >= 5;
      },
      100ms);
  if (!resting) throw std::runtime_error("the intro window does not come to rest");
  ClickIn(Intro(), IntroWindow().ok);
  const std::string title = TitleRegex(IntroWindow().caption);
  // Once the click has worked, intro_ keeps its old id, so Intro() still returns it without
  // throwing.
  if (!Eventually(20s, [&] { return x_.VisibleWindows(title).empty(); })) {
    throw std::runtime_error("the intro window is still shown after 확인");
  }
}

WindowId ProgramDriver::Main() const {
  if (main_ == 0) throw std::logic_error("no main window seen yet");
  return main_;
}

WindowId ProgramDriver::Intro() const {
  if (intro_ == 0) throw std::logic_error("no intro window seen yet");
  return intro_;
}

WindowGeometry ProgramDriver::Framed(WindowId window) const {
  std::optional<WindowGeometry> g;
  Eventually(20s, [&] {
    try {
      g = x_.Geometry(window);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  });
  // If no reading succeeded, one more is made outside the try, so that the caller gets the
  // exception of Geometry itself.
  return g ? *g : x_.Geometry(window);
}

void ProgramDriver::ClickIn(WindowId window, Spot spot, int count) const {
  const WindowGeometry g = Framed(window);
  // The geometry is read afresh for the click, so a moved window is still hit: with the client
  // area at 300 and spot.x 40, the click goes to 340.
  x_.Click(g.client.left + spot.x, g.client.top + spot.y, count);
}

void ProgramDriver::ClickKey(int key, int count) const {
  ClickIn(Main(), KeySpot(key), count);
}

void ProgramDriver::StartQuiz(int notes) const {
  ClickIn(Main(), MainWindow().edit);
  // Selecting the old text makes the typing replace it; otherwise the new digits would join those
  // already in the box.
  x_.Key("ctrl+a");
  x_.Type(std::to_string(notes));
  ClickIn(Main(), MainWindow().start);
}

void ProgramDriver::ClickListenToAll() const {
  ClickIn(Main(), MainWindow().listenToAll);
}

void ProgramDriver::RequestClose() const {
  x_.RequestClose(Main());
}

std::string ProgramDriver::Output() const {
  const std::string log = ReadFile(LogFile());
  // Keeps the last 6000 bytes: a log of 10000 starts at 4000. The comparison keeps the unsigned
  // subtraction from wrapping on a shorter one.
  return "program output:\n" + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
}

}  // namespace e2e
