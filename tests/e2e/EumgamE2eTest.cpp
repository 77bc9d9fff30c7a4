// SPDX-License-Identifier: GPL-3.0-or-later
// The built program in real time on a private X server with a window manager, driven like a
// user with xdotool; what it plays is captured by SDL's disk driver and traced back, sample
// for sample, to the recording; or played through a private PulseAudio or PipeWire server and
// heard from its monitor, note by note, by pitch.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioFormat.h"
#include "Mp3Decoder.h"
#include "NoteAnalysis.h"
#include "Process.h"
#include "SoundMatch.h"
#include "SoundServer.h"
#include "XSession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kMainTitle = "^음감 · 절대음감 연습 — 만든이 eumgam 개발팀$";
const std::string kIntroTitle = "^Intro\\.\\.$";
// The application title: the program file's name.
const std::string kBoxTitle = "eumgam";

// Where the main window's controls lie, in client pixels.
struct Spot {
  int x;
  int y;
};
constexpr Spot kEdit{8 + 60, 44 + 10};
constexpr Spot kStart{134 + 17, 44 + 10};
constexpr Spot kListenToAll{296 + 28, 44 + 10};
constexpr Spot kIntroOk{136 + 37, 91 + 14};  // in the intro window
constexpr Spot kIntroLaidOutAt{192, 114};    // its outer corner until its timer first ticks
constexpr Rect kResultLine{168, 20, 193, 13};

// The centre of key k in the white-key band of the keyboard picture, below the rows of the
// pointer picture, so that the mouse always lands on the keyboard itself.
Spot KeySpot(int key) {
  return {4 + 25 * key + 12, 72 + 110};
}

const std::vector<std::string> kResultTexts = {
    "정답률을 표시 합니다.",  // before the first evaluation
    "정답률은 0 입니다.",    "정답률은 33.3 입니다.", "정답률은 66.6 입니다.",
    "정답률은 100 입니다.",  "정답률은 50 입니다.",
};
constexpr int kInitialText = 0;
constexpr int kAllRight = 4;
constexpr int kHalfRight = 5;

// Starting up and shutting down under AddressSanitizer on a busy machine takes its time.
constexpr auto kStartUp = 90s;
constexpr auto kShutDown = 60s;

const RecordingMatcher& Recording() {
  static const RecordingMatcher matcher(Mp3Decoder().DecodeFile(EUMGAM_RECORDING).samples);
  return matcher;
}

double Seconds(std::int64_t frames) {
  return static_cast<double>(frames) / kSampleRate;
}

std::string Describe(const std::vector<Play>& plays) {
  std::ostringstream text;
  for (const Play& p : plays) {
    text << "[key " << p.Key() << " at " << Seconds(p.capturedFrame) << " s, " << Seconds(p.frames)
         << " s long] ";
  }
  return plays.empty() ? "nothing" : text.str();
}

// The player was started at the note's start and stopped about a second later: the capture
// follows the recording from there until it falls silent while the recording goes on.
void ExpectOneNoteFromItsStart(const Play& play, const std::string& plays) {
  const std::int64_t start = play.CapturedFrameOfSource(NoteStartFrame(play.Key()));
  // Where one note ends and the next begins, a few frames may fit either: 10 ms of slack.
  EXPECT_LE(play.capturedFrame, start + FramesInMs(10)) << plays;
  const double played = Seconds(play.CapturedEnd() - start);
  EXPECT_GT(played, 0.7) << plays;
  EXPECT_LT(played, 1.5) << plays;
}

class Eumgam : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "eumgam-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    fs::create_directories(work_ / "tmp");
    fs::create_directories(work_ / "runtime");
    fs::permissions(work_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    x_ = std::make_unique<XSession>(work_);
  }

  void TearDown() override {
    if (program_) program_->Stop(2s);
    program_.reset();
    bus_.reset();
    x_.reset();
    if (HasFailure()) {
      std::cerr << "Logs and the capture are kept in " << work_ << "\n";
    } else {
      fs::remove_all(work_);
    }
  }

  // The program with its own temporary folder and its sound going to the capture file, or,
  // given a server, to that server through SDL's driver of that name. Without a server,
  // sdlDriver names the driver instead of the disk driver.
  void StartProgram(const fs::path& tmpdir, const SoundServer* server = nullptr,
                    const std::string& sdlDriver = "") {
    Environment env = x_->Env();
    if (!busAddress_.empty()) {
      env.Set("DBUS_SESSION_BUS_ADDRESS", busAddress_).Set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    if (!scaleFactor_.empty()) env.Set("QT_SCALE_FACTOR", scaleFactor_);
    env.Set("QT_QPA_PLATFORM", "xcb")
        .Set("TMPDIR", tmpdir.string())
        .Set("XDG_RUNTIME_DIR", (work_ / "runtime").string())
        .Set("SDL_AUDIODRIVER", server || sdlDriver.empty() ? "disk" : sdlDriver)
        .Set("SDL_DISKAUDIOFILE", Capture().string());
    if (server) {
      server->AddClientEnv(env.Unset("SDL_DISKAUDIOFILE"), sdlDriver);
      if (sdlDriver.empty()) env.Unset("SDL_AUDIODRIVER");  // SDL's own choice
      // The test's session bus, not the server's: the sound needs none.
      if (!busAddress_.empty()) env.Set("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    }
    if (onlyPipeWire_ || noSound_) {
      // No PulseAudio server to reach (the test's own ears use the server's), ALSA without a
      // device: a PipeWire desktop without pipewire-pulse and without PipeWire's ALSA plugin,
      // or, with no PipeWire either, a machine without sound.
      const fs::path alsaConfig = work_ / "alsa-nothing.conf";
      std::ofstream(alsaConfig).flush();
      std::ofstream(work_ / "pulse-client.conf") << "autospawn = no\n";
      env.Set("PULSE_SERVER", "unix:" + (work_ / "no-pulse-server").string())
          .Set("PULSE_CLIENTCONFIG", (work_ / "pulse-client.conf").string())
          .Set("ALSA_CONFIG_PATH", alsaConfig.string());
    }
    if (noSound_) {
      env.Unset("SDL_AUDIODRIVER")
          .Unset("SDL_DISKAUDIOFILE")
          .Unset("PIPEWIRE_REMOTE")
          .Set("PIPEWIRE_RUNTIME_DIR", (work_ / "runtime").string());
    }
    program_ = std::make_unique<Child>(std::vector<std::string>{EUMGAM_PROGRAM}, env,
                                       work_ / "program.log");
  }

  // A private session bus, on which the accessibility bus comes up when first asked for, as
  // in a desktop session. Programs started afterwards use it.
  void StartSessionBus() {
    const fs::path socket = work_ / "session-bus";
    busAddress_ = "unix:path=" + socket.string();
    bus_ = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                            "--address=" + busAddress_},
                                   x_->Env().Set("XDG_RUNTIME_DIR", (work_ / "runtime").string()),
                                   work_ / "dbus.log");
    ASSERT_TRUE(Eventually(20s, [&] { return fs::exists(socket); }))
        << "the session bus did not start: " << ReadFile(work_ / "dbus.log");
  }

  // Runs the accessibility driver; its output, or a failure with it.
  std::string Assist(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/python3", EUMGAM_ATSPI_DRIVER};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = e2e::Run(argv,
                                 x_->Env()
                                     .Set("DBUS_SESSION_BUS_ADDRESS", busAddress_)
                                     .Set("XDG_RUNTIME_DIR", (work_ / "runtime").string()),
                                 90s);
    EXPECT_TRUE(r.Succeeded()) << args.front() << ": " << DescribeStatus(r.status) << "\n"
                               << r.out << r.err;
    return r.out;
  }

  fs::path Capture() const { return work_ / "out.raw"; }
  fs::path Tmp() const { return work_ / "tmp"; }

  std::string ProgramLog() const {
    const std::string log = ReadFile(work_ / "program.log");
    return "program output:\n" + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  }

  void ExpectProgramEndsWithCodeZero() {
    const std::optional<int> status = program_->WaitFor(kShutDown);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the program ended with " << DescribeStatus(status) << "\n"
        << ProgramLog();
  }

  // Once the window manager has framed it.
  WindowGeometry Framed(WindowId window) const {
    std::optional<WindowGeometry> g;
    Eventually(20s, [&] {
      try {
        g = x_->Geometry(window);
      } catch (const std::exception&) {
        return false;
      }
      return true;
    });
    return g ? *g : x_->Geometry(window);
  }

  void ClickIn(WindowId window, Spot spot, int count = 1) const {
    const WindowGeometry g = Framed(window);
    x_->Click(g.client.left + spot.x, g.client.top + spot.y, count);
  }

  // Clicks 확인 once the intro has come to rest over the main window: a click that missed a
  // moving intro would land on the main window's keyboard. (Resting, not centred: whether it
  // is centred is the business of another test.)
  void CloseIntro(WindowId intro) const {
    std::optional<Rect> last;
    int still = 0;
    const bool resting = Eventually(
        kStartUp,
        [&] {
          std::optional<Rect> now;
          try {
            now = x_->Geometry(intro).outer;
          } catch (const std::exception&) {  // not framed yet
          }
          still = now && last && *now == *last &&
                          (now->left != kIntroLaidOutAt.x || now->top != kIntroLaidOutAt.y)
                      ? still + 1
                      : 0;
          last = now;
          return still >= 5;
        },
        100ms);
    ASSERT_TRUE(resting) << "the intro window does not come to rest";
    ClickIn(intro, kIntroOk);
    ASSERT_TRUE(Eventually(20s, [&] { return x_->VisibleWindows(kIntroTitle).empty(); }))
        << "the intro window is still shown after 확인";
  }

  bool IntroCentred(WindowId main, WindowId intro, std::string* why) const {
    Rect m;
    Rect i;
    try {
      m = x_->Geometry(main).outer;
      i = x_->Geometry(intro).outer;
    } catch (const std::exception& e) {  // not framed yet
      if (why) *why = e.what();
      return false;
    }
    const int left = m.left + m.width / 2 - i.width / 2;
    const int top = m.top + m.height / 2 - i.height / 2;
    if (why) {
      *why = "main " + ToString(m) + ", intro " + ToString(i) + ", intro expected at " +
             std::to_string(left) + "," + std::to_string(top);
    }
    return i.left == left && i.top == top;
  }

  void ExpectIntroCentred(WindowId main, WindowId intro, Clock::duration timeout,
                          const std::string& when) const {
    const auto start = Clock::now();
    std::string why;
    const bool centred = Eventually(
        timeout, [&] { return IntroCentred(main, intro, &why); }, 20ms);
    EXPECT_TRUE(centred) << when << ": " << why;
    if (centred) {
      std::cout
          << when << ": intro centred after "
          << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
          << " ms\n";
    }
  }

  // Waits until the capture holds at least count plays and has gone quiet after the last.
  std::vector<Play> WaitForPlays(std::size_t count, Clock::duration quietAfter,
                                 Clock::duration timeout, Samples* captured = nullptr) const {
    const std::int64_t quiet =
        FramesInMs(std::chrono::duration_cast<std::chrono::milliseconds>(quietAfter).count());
    std::vector<Play> plays;
    Samples samples;
    const bool done = Eventually(
        timeout,
        [&] {
          samples = ReadCapture(Capture());
          plays = Recording().FindPlays(samples, FramesInMs(300));
          if (plays.size() < count) return false;
          const std::int64_t end = plays.back().CapturedEnd();
          return static_cast<std::int64_t>(samples.size()) / kChannels >= end + quiet &&
                 Silent(samples, end, end + quiet);
        },
        200ms);
    if (!done) {
      throw std::runtime_error("waited for " + std::to_string(count) +
                               " notes and silence after them; the capture holds " +
                               Describe(plays));
    }
    if (captured) *captured = std::move(samples);
    return plays;
  }

  // Which of kResultTexts the result line shows, and how many pixels differ from it.
  std::pair<int, int> ReadResultLine(WindowId main, const std::string& shotName) const {
    const Rect c = Framed(main).client;
    fs::create_directories(EUMGAM_E2E_ARTIFACTS);
    std::vector<std::string> argv = {EUMGAM_SCREEN_PROBE,
                                     "read",
                                     std::to_string(c.left + kResultLine.left),
                                     std::to_string(c.top + kResultLine.top),
                                     std::to_string(kResultLine.width),
                                     std::to_string(kResultLine.height),
                                     (fs::path(EUMGAM_E2E_ARTIFACTS) / shotName).string()};
    argv.insert(argv.end(), kResultTexts.begin(), kResultTexts.end());
    const RunResult r = e2e::Run(argv, ProbeEnv(), 60s);
    std::istringstream lines(r.out);
    std::string word;
    int best = -1;
    std::vector<int> differing;
    while (lines >> word) {
      if (word == "candidate") {
        int index = 0;
        int count = 0;
        int total = 0;
        lines >> index >> count >> total;
        differing.push_back(count);
      } else if (word == "best") {
        lines >> best;
      }
    }
    if (best < 0 || differing.size() != kResultTexts.size()) {
      throw std::runtime_error("the screen probe failed: " + r.out + r.err);
    }
    return {best, differing[static_cast<std::size_t>(best)]};
  }

  void SaveScreenshot(WindowId window, const std::string& name) const {
    const Rect o = Framed(window).outer;
    fs::create_directories(EUMGAM_E2E_ARTIFACTS);
    const fs::path file = fs::path(EUMGAM_E2E_ARTIFACTS) / name;
    const RunResult r =
        e2e::Run({EUMGAM_SCREEN_PROBE, "grab", std::to_string(o.left), std::to_string(o.top),
                  std::to_string(o.width), std::to_string(o.height), file.string()},
                 ProbeEnv(), 60s);
    EXPECT_TRUE(r.Succeeded()) << r.out << r.err;
    std::cout << "screenshot: " << file.string() << "\n";
  }

  Environment ProbeEnv() const {
    Environment env = x_->Env();
    // The probe's own leaks are none of the program's business.
    const std::string asan = env.Get("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "detect_leaks=0")
        .Set("QT_QPA_PLATFORM", "xcb")
        .Set("XDG_RUNTIME_DIR", (work_ / "runtime").string());
    return env;
  }

  fs::path work_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<Child> bus_;
  std::string busAddress_;
  std::string scaleFactor_;    // QT_SCALE_FACTOR for the program; empty: none
  bool onlyPipeWire_ = false;  // PulseAudio and ALSA out of the program's reach
  bool noSound_ = false;       // no sound server, no device, no driver chosen
  std::unique_ptr<Child> program_;
};

TEST_F(Eumgam, MainWindowAtItsPlaceWithTheIntroCentredAboveIt) {
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  const WindowId intro = x_->WaitForWindow(kIntroTitle, kStartUp);

  const WindowGeometry g = Framed(main);
  EXPECT_EQ(g.outer.left, 193);
  EXPECT_EQ(g.outer.top, 116);
  EXPECT_EQ(g.client.width, 401);
  EXPECT_EQ(g.client.height, 201);

  const std::vector<WindowId> stacking = x_->Stacking();
  const auto mainAt = std::find(stacking.begin(), stacking.end(), main);
  const auto introAt = std::find(stacking.begin(), stacking.end(), intro);
  ASSERT_NE(mainAt, stacking.end());
  ASSERT_NE(introAt, stacking.end());
  EXPECT_GT(introAt, mainAt) << "the intro window lies below the main window";
  // Kept above, and out of the taskbar and pager: the application has one entry, the main
  // window's.
  const auto has = [](const std::vector<std::string>& state, const std::string& atom) {
    return std::find(state.begin(), state.end(), atom) != state.end();
  };
  const std::vector<std::string> state = x_->NetWmState(intro);
  EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE")) << "the intro window is not kept above others";
  EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR")) << "the intro window has a taskbar entry";
  EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_PAGER")) << "the intro window is shown in the pager";
  const std::vector<std::string> mainState = x_->NetWmState(main);
  EXPECT_FALSE(has(mainState, "_NET_WM_STATE_SKIP_TASKBAR"))
      << "the main window has no taskbar entry";
  EXPECT_FALSE(has(mainState, "_NET_WM_STATE_ABOVE"));

  ExpectIntroCentred(main, intro, 10s, "at start");

  // The intro follows the main window, and comes back when moved away itself.
  x_->MoveWindow(main, 320, 260);
  ASSERT_TRUE(Eventually(10s, [&] { return x_->Geometry(main).outer.left != 193; }));
  ExpectIntroCentred(main, intro, 3s, "after moving the main window");
  x_->MoveWindow(intro, 20, 20);
  ExpectIntroCentred(main, intro, 3s, "after moving the intro window away");

  EXPECT_TRUE(fs::is_empty(Tmp())) << "the sound file was left in TMPDIR";
}

// A session that ends (logout, shutdown) sends SIGTERM: the program must go at once.
TEST_F(Eumgam, EndsOnSigterm) {
  StartProgram(Tmp());
  x_->WaitForWindow(kMainTitle, kStartUp);
  ASSERT_EQ(::kill(program_->Pid(), SIGTERM), 0);
  const std::optional<int> status = program_->WaitFor(10s);
  ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
}

TEST_F(Eumgam, IntroHasItsLayoutOuterSize) {
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  const WindowId intro = x_->WaitForWindow(kIntroTitle, kStartUp);
  ExpectIntroCentred(main, intro, 10s, "at start");
  Rect outer;
  Eventually(5s, [&] {
    outer = x_->Geometry(intro).outer;
    return outer.width == 361 && outer.height == 165;
  });
  EXPECT_EQ(outer.width, 361);
  EXPECT_EQ(outer.height, 165);
}

struct CloseCase {
  const char* name;
  bool introClosedFirst;
  bool byAltF4;  // otherwise a close request through the window manager, as the close box
};

void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.name;
}

class Closing : public Eumgam, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, ClosingTheMainWindowEndsTheProgramWithCodeZero) {
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  const WindowId intro = x_->WaitForWindow(kIntroTitle, kStartUp);
  Framed(intro);

  if (GetParam().introClosedFirst) {
    CloseIntro(intro);
    // Hidden, not ended: the program and its main window go on.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program_->Running()) << ProgramLog();
    EXPECT_EQ(x_->VisibleWindows(kMainTitle).size(), 1u);
  }

  if (GetParam().byAltF4) {
    x_->Activate(main);
    x_->Key("alt+F4");
  } else {
    x_->RequestClose(main);
  }
  ExpectProgramEndsWithCodeZero();
}

INSTANTIATE_TEST_SUITE_P(E2e, Closing,
                         ::testing::Values(CloseCase{"CloseBoxWithIntroShown", false, false},
                                           CloseCase{"AltF4WithIntroShown", false, true},
                                           CloseCase{"CloseBoxAfterIntroClosed", true, false},
                                           CloseCase{"AltF4AfterIntroClosed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadTmpCase {
  const char* name;
  // The folder to use, made under the work folder.
  fs::path (*make)(const fs::path& work);
  const char* audioDriver = "disk";
  bool noSound = false;  // no sound server or device at all, no driver chosen
};

void PrintTo(const BadTmpCase& c, std::ostream* out) {
  *out << c.name;
}

class StartUpFailure : public Eumgam, public ::testing::WithParamInterface<BadTmpCase> {};

TEST_P(StartUpFailure, ShowsOneErrorBoxAndEndsWithCodeZeroAfterOk) {
  const fs::path tmpdir = GetParam().make(work_);
  noSound_ = GetParam().noSound;
  if (noSound_) StartSessionBus();  // to read the box
  StartProgram(tmpdir, nullptr, GetParam().audioDriver);

  ASSERT_TRUE(Eventually(kStartUp, [&] { return !x_->ManagedWindows().empty(); }))
      << "no window came\n"
      << ProgramLog();
  // Give a second box or a window that should not be there the time to come.
  std::this_thread::sleep_for(1500ms);
  const std::vector<WindowId> windows = x_->ManagedWindows();
  ASSERT_EQ(windows.size(), 1u) << ProgramLog();
  EXPECT_EQ(x_->Title(windows.front()), kBoxTitle);
  EXPECT_TRUE(x_->VisibleWindows(kMainTitle).empty());
  EXPECT_TRUE(x_->VisibleWindows(kIntroTitle).empty());
  EXPECT_TRUE(program_->Running()) << "the program ended before OK: " << ProgramLog();

  if (noSound_) {
    // The box names every real driver tried, each with its reason.
    const std::string box = Assist({"alert"});
    EXPECT_NE(box.find("Cannot open an audio device (driver pulseaudio: "), std::string::npos)
        << box;
    for (const char* driver : {"; driver alsa: ", "; driver pipewire: "}) {
      EXPECT_NE(box.find(driver), std::string::npos) << box;
    }
    std::cout << box;
  }

  x_->Activate(windows.front());
  x_->Key("Return");
  ExpectProgramEndsWithCodeZero();
  if (fs::is_directory(tmpdir) && tmpdir.parent_path() == work_) {
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "a failed start left a file in TMPDIR";
  }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, StartUpFailure,
    ::testing::Values(
        BadTmpCase{"MissingFolder", [](const fs::path& work) { return work / "missing"; }},
        BadTmpCase{"FileInsteadOfFolder",
                   [](const fs::path& work) {
                     std::ofstream(work / "plain-file") << "x";
                     return work / "plain-file";
                   }},
        // No one, root included, can create a file there.
        BadTmpCase{"ProcFileSystem", [](const fs::path&) { return fs::path("/proc"); }},
        // The sound file is written, then the device cannot be opened.
        BadTmpCase{"NoAudioDevice", [](const fs::path& work) { return work / "tmp"; },
                   "no-such-driver"},
        BadTmpCase{"NoSoundAtAll", [](const fs::path& work) { return work / "tmp"; }, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Eumgam, QuizOfThreeNotesAnsweredRightScoresOneHundred) {
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  CloseIntro(x_->WaitForWindow(kIntroTitle, kStartUp));

  // The probe must recognise the text the line starts with, or its later verdict means little.
  const auto [initial, initialDiffering] = ReadResultLine(main, "result-line-before.png");
  ASSERT_EQ(initial, kInitialText) << kResultTexts[static_cast<std::size_t>(initial)];
  EXPECT_LE(initialDiffering, 20);

  ClickIn(main, kEdit);
  x_->Key("ctrl+a");
  x_->Type("3");
  ClickIn(main, kStart);

  Samples captured;
  const std::vector<Play> questions = WaitForPlays(3, 500ms, 60s, &captured);
  ASSERT_EQ(questions.size(), 3u) << Describe(questions);
  std::vector<int> keys;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const Play& q = questions[i];
    keys.push_back(q.Key());
    ASSERT_GE(q.Key(), 0);
    ASSERT_LT(q.Key(), kKeys);
    ExpectOneNoteFromItsStart(q, Describe(questions));
    const std::int64_t start = q.CapturedFrameOfSource(NoteStartFrame(q.Key()));
    if (i > 0) {
      const Play& before = questions[i - 1];
      const double gap =
          Seconds(start - before.CapturedFrameOfSource(NoteStartFrame(before.Key())));
      EXPECT_GT(gap, 0.6) << Describe(questions);
      EXPECT_LT(gap, 2.0) << Describe(questions);
    }
  }
  std::cout << "questions: " << keys[0] << " " << keys[1] << " " << keys[2] << "\n";

  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Spot key = KeySpot(keys[i]);
    ClickIn(main, key);
    const std::vector<Play> plays = WaitForPlays(questions.size() + i + 1, 300ms, 30s);
    EXPECT_EQ(plays.back().Key(), keys[i]) << "answer " << i << ": " << Describe(plays);
    ExpectOneNoteFromItsStart(plays.back(), Describe(plays));
  }

  int shown = -1;
  int differing = 0;
  Eventually(
      20s,
      [&] {
        std::tie(shown, differing) = ReadResultLine(main, "result-line-after.png");
        return shown == kAllRight;
      },
      300ms);
  EXPECT_EQ(shown, kAllRight) << "the result line looks most like \""
                              << kResultTexts[static_cast<std::size_t>(std::max(shown, 0))]
                              << "\"; see " << EUMGAM_E2E_ARTIFACTS;
  EXPECT_LE(differing, 20);
  SaveScreenshot(main, "main-after-quiz.png");

  const std::vector<Play> plays = WaitForPlays(6, 300ms, 10s, &captured);
  EXPECT_EQ(plays.size(), 6u) << Describe(plays);
  EXPECT_EQ(Recording().UnmatchedSoundFrames(captured, plays), 0)
      << "sound that is not the recording: " << Describe(plays);

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

TEST_F(Eumgam, ADoubleClickOnAKeyIsTwoNotesAndTwoAnswers) {
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  CloseIntro(x_->WaitForWindow(kIntroTitle, kStartUp));

  ClickIn(main, kEdit);
  x_->Key("ctrl+a");
  x_->Type("2");
  ClickIn(main, kStart);
  const std::vector<Play> questions = WaitForPlays(2, 500ms, 60s);
  ASSERT_EQ(questions.size(), 2u) << Describe(questions);
  const int first = questions[0].Key();
  const int second = questions[1].Key();
  std::cout << "questions: " << first << " " << second << "\n";

  // The second press comes while the first note still blocks the program.
  ClickIn(main, KeySpot(first), 2);
  const std::vector<Play> plays = WaitForPlays(4, 300ms, 30s);
  ASSERT_EQ(plays.size(), 4u) << "two notes for the double-click: " << Describe(plays);
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(plays[i].Key(), first) << Describe(plays);
    ExpectOneNoteFromItsStart(plays[i], Describe(plays));
  }

  // Both clicks were answers: the two questions are scored.
  const int expected = second == first ? kAllRight : kHalfRight;
  int shown = -1;
  int differing = 0;
  Eventually(
      20s,
      [&] {
        std::tie(shown, differing) = ReadResultLine(main, "result-line-double-click.png");
        return shown == expected;
      },
      300ms);
  EXPECT_EQ(shown, expected) << "the result line looks most like \""
                             << kResultTexts[static_cast<std::size_t>(std::max(shown, 0))]
                             << "\"; see " << EUMGAM_E2E_ARTIFACTS;
  EXPECT_LE(differing, 20);

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

TEST_F(Eumgam, ListenToAllPlaysTheRecordingFromItsBeginningAndStops) {
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  CloseIntro(x_->WaitForWindow(kIntroTitle, kStartUp));

  ClickIn(main, kListenToAll);
  Samples captured;
  const std::vector<Play> plays = WaitForPlays(1, 1s, 90s, &captured);
  ASSERT_EQ(plays.size(), 1u) << Describe(plays);
  const Play& all = plays.front();

  // From position 0: the silence SDL wrote before Play, then the recording, unbroken.
  EXPECT_GE(all.CapturedFrameOfSource(0), 0);
  EXPECT_EQ(all.firstSoundSource, Recording().FirstSoundFrame()) << Describe(plays);
  // Through every note, the last one included, then stopped about a second after the last
  // began: by the mode's end, not by the end of the recording.
  const double afterLastStart = Seconds(all.SourceEnd() - NoteStartFrame(kKeys - 1));
  EXPECT_GT(afterLastStart, 0.9) << Describe(plays);
  EXPECT_LT(afterLastStart, 1.5) << Describe(plays);
  EXPECT_LT(all.SourceEnd(), Recording().Frames()) << Describe(plays);
  std::cout << "listen to all: " << Seconds(all.CapturedFrameOfSource(0))
            << " s of silence before Play, stopped " << afterLastStart
            << " s after the last note's start\n";
  EXPECT_EQ(Recording().UnmatchedSoundFrames(captured, plays), 0) << Describe(plays);

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

struct ServerCase {
  const char* name;
  SoundServer::Kind kind;
  const char* sdlDriver;  // empty: none chosen
  bool onlyPipeWire = false;
};

void PrintTo(const ServerCase& c, std::ostream* out) {
  *out << c.name;
}

// Where each key's attack lies after its note start in the recording, in seconds.
const std::vector<double>& AttackOffsets() {
  static const std::vector<double> offsets = [] {
    const Pcm pcm{Recording().Recording(), kSampleRate};
    std::vector<double> result;
    for (const std::int64_t attack : FindAttacks(pcm)) {
      const int key = static_cast<int>(result.size());
      if (key < kKeys) result.push_back(pcm.Seconds(attack - NoteStartFrame(key)));
    }
    return result;
  }();
  return offsets;
}

// A note heard in the monitor recording: its attack and the key its pitch names.
struct Heard {
  std::int64_t attack = 0;
  HeardPitch pitch;
};

// The program on a private sound server, heard from the server's monitor as a listener
// would hear it: the server resamples and mixes, so notes are known by their pitch.
class ThroughASoundServer : public Eumgam, public ::testing::WithParamInterface<ServerCase> {
 protected:
  void SetUp() override {
    Eumgam::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(AttackOffsets().size(), static_cast<std::size_t>(kKeys));
    onlyPipeWire_ = GetParam().onlyPipeWire;
    server_ = std::make_unique<SoundServer>(GetParam().kind, work_);
    monitor_ =
        std::make_unique<MonitorRecording>(*server_, work_ / "monitor.raw", server_->SinkRate());
  }

  // The server ends, as a crash or an update would end it, and a new one starts in the same
  // folders; from then on the monitor is the new server's.
  void RestartServer() {
    monitor_->Stop();
    monitor_.reset();
    server_->Stop();
    server_->Start();
    ASSERT_TRUE(program_->Running()) << "the program ended with its sound server\n" << ProgramLog();
    monitor_ = std::make_unique<MonitorRecording>(
        *server_, work_ / ("monitor-" + std::to_string(++restarts_) + ".raw"), server_->SinkRate());
  }

  // Mixers show the program's stream under its name.
  void ExpectStreamNamedEumgam() const {
    std::string streams;
    const bool named = Eventually(
        20s,
        [&] {
          streams = server_->Pactl({"list", "sink-inputs"});
          return streams.find("application.name = \"eumgam\"\n") != std::string::npos &&
                 streams.find("media.name = \"Piano notes\"\n") != std::string::npos;
        },
        200ms);
    EXPECT_TRUE(named) << "pactl list sink-inputs:\n" << streams;
  }

  void TearDown() override {
    if (program_) program_->Stop(2s);
    program_.reset();
    if (monitor_) monitor_->Stop();
    if (HasFailure() && server_) std::cerr << server_->Logs();
    monitor_.reset();
    server_.reset();
    Eumgam::TearDown();
  }

  std::string Describe(const std::vector<Heard>& notes) const {
    std::ostringstream text;
    for (const Heard& n : notes) {
      text << "[key " << n.pitch.key << " (" << n.pitch.hz << " Hz, " << n.pitch.cents
           << " cents) at " << static_cast<double>(n.attack) / monitor_->Rate() << " s] ";
    }
    return notes.empty() ? "nothing" : text.str();
  }

  // Waits until the monitor holds at least count notes and a second after the last.
  std::vector<Heard> WaitForNotes(std::size_t count, Clock::duration timeout) const {
    std::vector<Heard> notes;
    const bool done = Eventually(
        timeout,
        [&] {
          const Pcm pcm{monitor_->Samples(), monitor_->Rate()};
          std::vector<Span> dropouts;
          const std::vector<std::int64_t> attacks = FindAttacks(pcm, &dropouts);
          dropouts_ = dropouts.size();
          // Filled on every look, so that a timeout tells what was heard so far.
          notes.clear();
          for (const std::int64_t attack : attacks) {
            const auto pitch = PitchOfNote(pcm, attack, dropouts);
            notes.push_back({attack, pitch.value_or(HeardPitch{})});
          }
          return attacks.size() >= count && pcm.Frames() >= attacks.back() + pcm.FramesIn(1.1);
        },
        300ms);
    if (!done) {
      throw std::runtime_error("waited for " + std::to_string(count) + " notes; heard " +
                               Describe(notes));
    }
    return notes;
  }

  // In tune, and its note started about a second after the one before.
  void ExpectNote(const Heard& note, const Heard* before, const std::string& notes) const {
    ASSERT_GE(note.pitch.key, 0) << "no pitch: " << notes;
    EXPECT_LT(std::abs(note.pitch.cents), 5.0) << notes;
    if (!before || before->pitch.key < 0) return;
    const auto start = [&](const Heard& n) {
      return static_cast<double>(n.attack) / monitor_->Rate() -
             AttackOffsets()[static_cast<std::size_t>(n.pitch.key)];
    };
    const double gap = start(note) - start(*before);
    EXPECT_GT(gap, 0.9) << notes;
    EXPECT_LT(gap, 1.5) << notes;
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<MonitorRecording> monitor_;
  int restarts_ = 0;
  // Moments the sound broke off inside a note: the server's buffer ran dry. Audible, but as
  // much a matter of the machine's load as of the program, so reported and not failed.
  mutable std::size_t dropouts_ = 0;
};

TEST_P(ThroughASoundServer, QuizOfThreeNotesIsHeardInTuneASecondApartAndAnsweredRight) {
  StartProgram(Tmp(), server_.get(), GetParam().sdlDriver);
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  CloseIntro(x_->WaitForWindow(kIntroTitle, kStartUp));
  ExpectStreamNamedEumgam();

  ClickIn(main, kEdit);
  x_->Key("ctrl+a");
  x_->Type("3");
  ClickIn(main, kStart);

  std::vector<Heard> notes = WaitForNotes(3, 60s);
  ASSERT_EQ(notes.size(), 3u) << Describe(notes);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    ExpectNote(notes[i], i > 0 ? &notes[i - 1] : nullptr, Describe(notes));
  }
  if (HasFatalFailure()) return;
  std::cout << GetParam().name << ": heard " << Describe(notes) << "\n";

  // Answered with the keys heard: all right only if they were the questions.
  const std::vector<Heard> questions = notes;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    ClickIn(main, KeySpot(questions[i].pitch.key));
    notes = WaitForNotes(questions.size() + i + 1, 30s);
    ASSERT_EQ(notes.size(), questions.size() + i + 1) << Describe(notes);
    ASSERT_GE(notes.back().pitch.key, 0) << Describe(notes);
    EXPECT_EQ(notes.back().pitch.key, questions[i].pitch.key) << Describe(notes);
    EXPECT_LT(std::abs(notes.back().pitch.cents), 5.0) << Describe(notes);
  }

  int shown = -1;
  int differing = 0;
  Eventually(
      20s,
      [&] {
        std::tie(shown, differing) = ReadResultLine(main, "result-line-server.png");
        return shown == kAllRight;
      },
      300ms);
  EXPECT_EQ(shown, kAllRight) << "the result line looks most like \""
                              << kResultTexts[static_cast<std::size_t>(std::max(shown, 0))]
                              << "\"; heard " << Describe(notes);

  std::cout << GetParam().name << ": " << dropouts_ << " dropouts inside notes\n";

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

// The sound server dies and a new one starts while the program runs: first in the middle of
// listen-to-all, whose next run is heard from its first note, then between two notes.
TEST_P(ThroughASoundServer, AfterTheServerRestartsTheNextNoteIsHeard) {
  StartSessionBus();  // to see whether listen-to-all is on
  StartProgram(Tmp(), server_.get(), GetParam().sdlDriver);
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  CloseIntro(x_->WaitForWindow(kIntroTitle, kStartUp));
  const auto listening = [this] { return Assist({"listening"}) == "listening yes\n"; };

  ClickIn(main, kListenToAll);
  // Once its first note sounds (telling which one it is would take long enough, under a
  // sanitizer, for listen-to-all to end meanwhile).
  ASSERT_TRUE(Eventually(
      60s,
      [&] {
        const std::vector<std::int16_t> heard = monitor_->Samples();
        return std::any_of(heard.begin(), heard.end(), [](std::int16_t s) { return s > 3000; });
      },
      50ms))
      << "listen-to-all is not heard";
  const Pcm beforeRestart{monitor_->Samples(), monitor_->Rate()};
  RestartServer();
  if (HasFatalFailure()) return;
  std::cout << GetParam().name << ": restarted " << beforeRestart.Seconds(beforeRestart.Frames())
            << " s into the recording of listen-to-all\n";
  // With SDL's PipeWire driver the loss shows only as a device that has not asked for sound
  // for a second; a note played within that second is not heard.
  std::this_thread::sleep_for(1500ms);

  // Unheard, listen-to-all keeps its pace and ends by itself about 18 s after it began; but
  // SDL's PipeWire driver stops asking for sound when the daemon goes, and listen-to-all waits
  // at its note until 그만듣기.
  if (std::string(GetParam().sdlDriver) == "pipewire" || GetParam().onlyPipeWire) {
    ASSERT_TRUE(listening());
    ClickIn(main, kListenToAll);
  }
  ASSERT_TRUE(Eventually(
      60s, [&] { return !listening(); }, 1s))
      << "listen-to-all goes on";
  ASSERT_TRUE(program_->Running()) << ProgramLog();
  ClickIn(main, kListenToAll);
  std::vector<Heard> notes = WaitForNotes(3, 60s);
  ASSERT_GE(notes.size(), 3u) << Describe(notes);
  for (int key = 0; key < 3; ++key) {
    EXPECT_EQ(notes[static_cast<std::size_t>(key)].pitch.key, key) << Describe(notes);
  }
  ClickIn(main, kListenToAll);  // 그만듣기
  ASSERT_TRUE(Eventually(
      30s, [&] { return !listening(); }, 500ms))
      << "listen-to-all goes on";

  RestartServer();
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(1500ms);  // as above
  constexpr int kKey = 9;
  ClickIn(main, KeySpot(kKey));
  notes = WaitForNotes(1, 30s);
  // A fresh graph may break off inside the note once (a dropout, seen as one more attack).
  ASSERT_GE(notes.size(), 1u) << Describe(notes);
  EXPECT_EQ(notes.front().pitch.key, kKey) << Describe(notes);
  ExpectStreamNamedEumgam();
  std::cout << GetParam().name << ": " << dropouts_ << " dropouts inside notes\n";

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

// The server is held up twice, seconds apart, as a busy machine would hold it: the
// program's small buffer ran dry, so the next note is played on a device with a larger one,
// and heard whole.
TEST_P(ThroughASoundServer, AfterTheSoundFellBehindTheNextNoteGetsALargerBuffer) {
  StartProgram(Tmp(), server_.get(), GetParam().sdlDriver);
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  CloseIntro(x_->WaitForWindow(kIntroTitle, kStartUp));
  std::this_thread::sleep_for(2s);
  for (int stall = 0; stall < 2; ++stall) {
    server_->Freeze(100ms);
    std::this_thread::sleep_for(2500ms);
  }
  constexpr int kKey = 4;
  ClickIn(main, KeySpot(kKey));
  const std::vector<Heard> notes = WaitForNotes(1, 30s);
  ASSERT_GE(notes.size(), 1u) << Describe(notes);
  EXPECT_EQ(notes.front().pitch.key, kKey) << Describe(notes);
  EXPECT_NE(ReadFile(work_ / "program.log").find("the sound device fell behind"), std::string::npos)
      << ProgramLog();
  ExpectStreamNamedEumgam();
  std::cout << GetParam().name << ": " << dropouts_ << " dropouts inside notes\n";

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ThroughASoundServer,
    ::testing::Values(
        ServerCase{"PulseAudio", SoundServer::Kind::kPulseAudio, "pulseaudio"},
        ServerCase{"PipeWireThroughItsPulseServer", SoundServer::Kind::kPipeWire, "pulseaudio"},
        ServerCase{"PipeWireThroughSdlsOwnDriver", SoundServer::Kind::kPipeWire, "pipewire"},
        // No driver chosen, PipeWire the only way out: SDL's first pick cannot open a device.
        ServerCase{"PipeWireFoundWithoutPulseOrAlsa", SoundServer::Kind::kPipeWire, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A 24-bit BMP's pixels, 0xRRGGBB, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const {
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)];
  }
};

std::uint32_t Le32(const std::string& data, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
  return v;
}

Picture ReadBmp24(const fs::path& path) {
  const std::string data = ReadFile(path);
  if (data.size() < 54 || data.compare(0, 2, "BM") != 0) {
    throw std::runtime_error(path.string() + " is no BMP");
  }
  Picture p;
  p.width = static_cast<int>(Le32(data, 18));
  p.height = static_cast<int>(Le32(data, 22));  // positive: stored bottom-up
  const std::size_t offset = Le32(data, 10);
  const std::size_t stride = (static_cast<std::size_t>(p.width) * 3 + 3) & ~std::size_t{3};
  for (int y = 0; y < p.height; ++y) {
    const std::size_t row = offset + stride * static_cast<std::size_t>(p.height - 1 - y);
    for (int x = 0; x < p.width; ++x) {
      const auto* bgr = reinterpret_cast<const unsigned char*>(data.data() + row + 3 * x);
      p.rgb.push_back((std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0]);
    }
  }
  return p;
}

// A binary PPM (P6) as the screen probe writes it.
Picture ReadPpm(const fs::path& path) {
  std::istringstream in(ReadFile(path));
  std::string magic;
  int maxValue = 0;
  Picture p;
  in >> magic >> p.width >> p.height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255) throw std::runtime_error(path.string() + " is no PPM");
  for (int i = 0; i < p.width * p.height; ++i) {
    unsigned char c[3];
    in.read(reinterpret_cast<char*>(c), 3);
    p.rgb.push_back((std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
  }
  if (!in) throw std::runtime_error(path.string() + " is cut short");
  return p;
}

// At twice the density (QT_SCALE_FACTOR=2) the keyboard is shown from its double: every
// pixel of the picture becomes 2 x 2 device pixels of the same colour, so a one-pixel key
// line is two device pixels wide and as dark as at 1, not four columns of grey.
TEST_F(Eumgam, AtTwiceTheDensityEveryKeyLineIsTwoDevicePixelsOfItsOwnColour) {
  scaleFactor_ = "2";
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  const WindowId intro = x_->WaitForWindow(kIntroTitle, kStartUp);
  Framed(intro);
  x_->RequestClose(intro);  // it stands over the keyboard
  ASSERT_TRUE(Eventually(20s, [&] { return x_->VisibleWindows(kIntroTitle).empty(); }));
  // Twice as large, the window reaches beyond the right edge of the screen from its place.
  x_->MoveWindow(main, 0, 0);
  ASSERT_TRUE(Eventually(10s, [&] { return Framed(main).outer.left == 0; }));

  const Picture keyboard = ReadBmp24(fs::path(EUMGAM_ASSETS) / "keyboard.bmp");
  ASSERT_EQ(keyboard.width, 389);
  ASSERT_EQ(keyboard.height, 120);
  const Rect client = Framed(main).client;
  // The window keeps its layout in pixels: twice as many device pixels.
  EXPECT_EQ(client.width, 2 * 401);
  EXPECT_EQ(client.height, 2 * 201);
  fs::create_directories(EUMGAM_E2E_ARTIFACTS);
  const fs::path shot = fs::path(EUMGAM_E2E_ARTIFACTS) / "keyboard-at-2.ppm";
  const RunResult r =
      e2e::Run({EUMGAM_SCREEN_PROBE, "grab", std::to_string(client.left + 2 * 4),
                std::to_string(client.top + 2 * 72), std::to_string(2 * keyboard.width),
                std::to_string(2 * keyboard.height), shot.string()},
               ProbeEnv(), 60s);
  ASSERT_TRUE(r.Succeeded()) << r.out << r.err;
  const Picture seen = ReadPpm(shot);
  ASSERT_EQ(seen.width, 2 * keyboard.width);
  ASSERT_EQ(seen.height, 2 * keyboard.height);

  // The key lines, in a row of the white keys below the pointer: each exactly twice as wide.
  const int row = 110;
  std::vector<std::string> lines;
  for (int x = 0; x < keyboard.width;) {
    if (keyboard.At(x, row) > 0x606060) {
      ++x;
      continue;
    }
    const std::uint32_t colour = keyboard.At(x, row);
    int end = x;
    while (end < keyboard.width && keyboard.At(end, row) == colour) ++end;
    int dark = 0;
    for (int dx = 2 * x - 1; dx <= 2 * end; ++dx) {
      if (dx >= 0 && dx < seen.width && seen.At(dx, 2 * row) == colour) ++dark;
    }
    EXPECT_EQ(dark, 2 * (end - x)) << "the key line at x = " << x << " of the picture";
    lines.push_back(std::to_string(x));
    x = end;
  }
  EXPECT_EQ(lines.size(), 16u) << "key lines found";

  // And the whole picture, but for the pointer over key 0 (rows 88 to 105, from x = 4).
  int differing = 0;
  std::string first;
  for (int y = 0; y < seen.height; ++y) {
    for (int x = 0; x < seen.width; ++x) {
      const bool underPointer = x / 2 >= 4 && x / 2 < 16 && y / 2 >= 88 && y / 2 < 106;
      if (underPointer || seen.At(x, y) == keyboard.At(x / 2, y / 2)) continue;
      if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(differing, 0) << "device pixels unlike the picture's, the first at " << first
                          << "; see " << shot;

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

// What a screen reader offers: the quiz started by typing into the edit box named 노드수 and
// pressing 시작, answered through the keyboard's note buttons alone, the result read out.
TEST_F(Eumgam, AQuizIsAnsweredThroughTheAccessibilityBusAlone) {
  StartSessionBus();
  StartProgram(Tmp());
  const WindowId main = x_->WaitForWindow(kMainTitle, kStartUp);
  x_->WaitForWindow(kIntroTitle, kStartUp);

  EXPECT_EQ(Assist({"tree"}), "ok\n");
  Assist({"start", "3"});
  const std::vector<Play> questions = WaitForPlays(3, 500ms, 60s);
  ASSERT_EQ(questions.size(), 3u) << Describe(questions);

  static const char* const kNames[kKeys] = {"도 C4", "레 D4", "미 E4", "파 F4", "솔 G4",
                                            "라 A4", "시 B4", "도 C5", "레 D5", "미 E5",
                                            "파 F5", "솔 G5", "라 A5", "시 B5", "도 C6"};
  struct Round {
    int wrongAnswers;
    const char* sentence;
  };
  // The second round answers the last question wrong; the third repeats the second's result,
  // which is read out again.
  const Round rounds[] = {
      {0, "정답률은 100 입니다."}, {1, "정답률은 66.6 입니다."}, {1, "정답률은 66.6 입니다."}};
  std::size_t heard = questions.size();
  for (const Round& round : rounds) {
    std::vector<std::string> args = {"answer"};
    std::vector<int> keys;
    for (std::size_t i = 0; i < questions.size(); ++i) {
      const int right = questions[i].Key();
      const bool wrong = i + static_cast<std::size_t>(round.wrongAnswers) >= questions.size();
      keys.push_back(wrong ? (right + 1) % kKeys : right);
      args.push_back(kNames[keys.back()]);
    }
    const std::string out = Assist(args);
    EXPECT_EQ(out,
              std::string("announced ") + round.sentence + "\nresult " + round.sentence + "\n");

    // Each press played the pressed key's note, as a click on it does.
    heard += keys.size();
    const std::vector<Play> plays = WaitForPlays(heard, 300ms, 30s);
    ASSERT_EQ(plays.size(), heard) << Describe(plays);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Play& play = plays[heard - keys.size() + i];
      EXPECT_EQ(play.Key(), keys[i]) << Describe(plays);
      ExpectOneNoteFromItsStart(play, Describe(plays));
    }
  }

  x_->RequestClose(main);
  ExpectProgramEndsWithCodeZero();
}

}  // namespace
}  // namespace e2e
