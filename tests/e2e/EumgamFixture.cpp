// SPDX-License-Identifier: GPL-3.0-or-later
#include "EumgamFixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "AudioFormat.h"
#include "Eventually.h"
#include "Mp3Decoder.h"
#include "NoteAnalysis.h"

namespace e2e {

namespace fs = std::filesystem;

// Runs the built program on its own X display with a temporary work folder, and turns its screen,
// exit status and captured sound into test expectations. Sound goes from the capture file through
// the shared matcher, which yields plays that the free functions describe or check; the screen is
// read by a separate probe process. The matcher and the attack list are function-local statics, so
// the recording is decoded at first use and then shared by later tests in the process. Plain
// checks record a test failure, while helpers left with no usable result to return throw.
const RecordingMatcher& Recording() {
  static const RecordingMatcher matcher(Mp3Decoder().DecodeFile(EUMGAM_RECORDING).samples);
  return matcher;
}

// An attack's position in the list serves as its key. A key outside the list makes at() throw;
// that includes the -1 Play::Key() gives for the lead-in, which becomes a huge index in the cast.
std::int64_t AttackFrame(int key) {
  static const std::vector<std::int64_t> attacks = [] {
    std::vector<std::int64_t> found = FindAttacks(Pcm{Recording().Recording(), kSampleRate});
    // One attack too many or too few would shift the later keys, so the count must match. A throw
    // leaves the static uninitialised, and the next call searches again.
    if (found.size() != static_cast<std::size_t>(kKeys)) {
      throw std::runtime_error("the recording holds " + std::to_string(found.size()) +
                               " attacks, not one per key");
    }
    return found;
  }();
  return attacks.at(static_cast<std::size_t>(key));
}

void ExpectQuizSpacing(double ms, const std::string& notes) {
  EXPECT_TRUE(ms >= kLeastQuizSpacingMs && ms <= kMostQuizSpacingMs)
      << "a quiz note's attack came " << ms << " ms after the one before's, not "
      << kLeastQuizSpacingMs << " to " << kMostQuizSpacingMs << " ms: " << notes;
}

double Seconds(std::int64_t frames) {
  return static_cast<double>(frames) / kSampleRate;
}

// The length printed leaves out the fade after the stretch.
std::string Describe(const std::vector<Play>& plays) {
  std::ostringstream text;
  for (const Play& p : plays) {
    text << "[key " << p.Key() << " at " << Seconds(p.capturedFrame) << " s, " << Seconds(p.frames)
         << " s long] ";
  }
  return plays.empty() ? "nothing" : text.str();
}

// The note's start is projected into the capture, even if the play joined a little later: a play
// captured at frame 1000 whose source lies 100 frames past the note's start gives start = 900,
// within the slack.
void ExpectOneNoteFromItsStart(const Play& play, const std::string& plays) {
  const std::int64_t start = play.CapturedFrameOfSource(NoteStartFrame(play.Key()));
  // Where one note ends and the next begins, a few frames may fit either: 10 ms of slack.
  EXPECT_LE(play.capturedFrame, start + FramesInMs(10)) << plays;
  // Counted from the projected start to the end of the fade, so frames missing at the front don't
  // shorten the note.
  const double played = Seconds(play.CapturedEnd() - start);
  EXPECT_GT(played, 0.7) << plays;
  EXPECT_LT(played, 1.5) << plays;
}

void Eumgam::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "eumgam-e2e-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
  // buffer.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  work_ = pattern;
  x_ = std::make_unique<XSession>(work_);
  // The driver is handed the X session, which therefore has to exist first.
  program_ = std::make_unique<ProgramDriver>(EUMGAM_PROGRAM, *x_, work_);
}

void Eumgam::TearDown() {
  // Reverse order of dependence: the program uses both the bus and the display, and the bus was
  // started with the display's environment.
  program_.reset();
  bus_.reset();
  x_.reset();
  if (HasFailure()) {
    std::cerr << "Logs and the capture are kept in " << work_ << "\n";
  } else {
    fs::remove_all(work_);
  }
}

void Eumgam::StartSessionBus() {
  if (bus_) return;
  const fs::path socket = work_ / "session-bus";
  bus_address_ = "unix:path=" + socket.string();
  bus_ = std::make_unique<Child>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus_address_},
      x_->Env().Set("XDG_RUNTIME_DIR", program_->Runtime().string()), work_ / "dbus.log");
  // The socket file appearing is the sign that the daemon has come up; without this wait a client
  // could try to connect too early.
  ASSERT_TRUE(Eventually(20s, [&] { return fs::exists(socket); }))
      << "the session bus did not start: " << ReadFile(work_ / "dbus.log");
}

// StartSessionBus has to come first, as it sets bus_address_. args must not be empty, because the
// failure message uses its first element. A failed run still returns whatever was printed.
std::string Eumgam::Assist(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"/usr/bin/python3", EUMGAM_ATSPI_DRIVER};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = e2e::Run(argv,
                               x_->Env()
                                   .Set("DBUS_SESSION_BUS_ADDRESS", bus_address_)
                                   .Set("XDG_RUNTIME_DIR", program_->Runtime().string()),
                               90s);
  EXPECT_TRUE(r.Succeeded()) << args.front() << ": " << DescribeStatus(r.status) << "\n"
                             << r.out << r.err;
  return r.out;
}

void Eumgam::ExpectProgramEndsWithCodeZero() {
  const std::optional<int> status = program_->Process().WaitFor(kShutDown);
  // No status, or death by a signal, fails here just as a nonzero exit code does.
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "the program ended with " << DescribeStatus(status) << "\n"
      << program_->Output();
}

void Eumgam::CloseAndExpectCodeZero() {
  program_->RequestClose();
  ExpectProgramEndsWithCodeZero();
}

// Each attempt reads the whole capture again and matches it afresh, since a play found earlier may
// have grown in the meantime.
std::vector<Play> Eumgam::WaitForPlays(std::size_t count, Clock::duration quietAfter,
                                       Clock::duration timeout, Samples* captured) const {
  const std::int64_t quiet =
      FramesInMs(std::chrono::duration_cast<std::chrono::milliseconds>(quietAfter).count());
  std::vector<Play> plays;
  Samples samples;
  const bool done = Eventually(
      timeout,
      [&] {
        samples = ReadCapture(program_->Capture());
        plays = Recording().FindPlays(samples, FramesInMs(300));
        if (plays.size() < count) return false;
        const std::int64_t end = plays.back().CapturedEnd();
        // The length is checked first because Silent ignores frames past the end. With the last
        // play ending at frame 100000 and 2 s of quiet (88200 frames), the capture must reach
        // frame 188200.
        return static_cast<std::int64_t>(samples.size()) / kChannels >= end + quiet &&
               Silent(samples, end, end + quiet);
      },
      200ms);
  if (!done) {
    throw std::runtime_error("waited for " + std::to_string(count) +
                             " notes and silence after them; the capture holds " + Describe(plays));
  }
  // These samples come from the same read as plays, so frame numbers in one fit the other.
  if (captured) *captured = std::move(samples);
  return plays;
}

std::pair<int, int> Eumgam::ReadResultLine(const std::string& shotName) const {
  // The probe wants screen coordinates, so the line's place in the window is added to the client
  // area's origin.
  const Rect c = program_->Framed(program_->Main()).client;
  const Rect& line = MainWindow().resultLine;
  fs::create_directories(EUMGAM_E2E_ARTIFACTS);
  std::vector<std::string> argv = {EUMGAM_SCREEN_PROBE,
                                   "read",
                                   std::to_string(c.left + line.left),
                                   std::to_string(c.top + line.top),
                                   std::to_string(line.width),
                                   std::to_string(line.height),
                                   (fs::path(EUMGAM_E2E_ARTIFACTS) / shotName).string()};
  // The probe numbers candidates in argument order, which makes its indices those of kResultTexts.
  argv.insert(argv.end(), kResultTexts.begin(), kResultTexts.end());
  const RunResult r = e2e::Run(argv, ProbeEnv(), 60s);
  std::istringstream lines(r.out);
  std::string word;
  int best = -1;
  std::vector<int> differing;
  // For example, "candidate 4 12 9000" stores 12 as the fifth count, and a closing "best 4" then
  // makes the result {4, 12}.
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

void Eumgam::ExpectResultLine(int expected, const std::string& shotName,
                              const std::string& context) {
  int shown = -1;
  int differing = 0;
  // The outcome is not needed here: the last reading stays in shown and differing for the checks
  // below. Each attempt writes the same shotName, so the picture kept belongs to that reading.
  Eventually(
      20s,
      [&] {
        std::tie(shown, differing) = ReadResultLine(shotName);
        return shown == expected;
      },
      300ms);
  EXPECT_EQ(shown, expected) << "the result line looks most like \""
                             << kResultTexts[static_cast<std::size_t>(std::max(shown, 0))]
                             << "\"; see " << EUMGAM_E2E_ARTIFACTS << "/" << shotName << " "
                             << context;
  // Some candidate is always the nearest, even for a line showing none of the texts; the pixel
  // limit rules that case out.
  EXPECT_LE(differing, 20);
}

std::optional<fs::path> Eumgam::Grab(const Rect& area, const std::string& name) const {
  fs::create_directories(EUMGAM_E2E_ARTIFACTS);
  const fs::path file = fs::path(EUMGAM_E2E_ARTIFACTS) / name;
  const RunResult r =
      e2e::Run({EUMGAM_SCREEN_PROBE, "grab", std::to_string(area.left), std::to_string(area.top),
                std::to_string(area.width), std::to_string(area.height), file.string()},
               ProbeEnv(), 60s);
  EXPECT_TRUE(r.Succeeded()) << r.out << r.err;
  if (!r.Succeeded()) return std::nullopt;
  return file;
}

void Eumgam::SaveScreenshot(WindowId window, const std::string& name) const {
  if (const auto file = Grab(program_->Framed(window).outer, name)) {
    std::cout << "screenshot: " << file->string() << "\n";
  }
}

Environment Eumgam::ProbeEnv() const {
  Environment env = x_->Env();
  // The probe's own leaks are none of the program's business.
  const std::string asan = env.Get("ASAN_OPTIONS");
  // Later sanitizer options override earlier ones, so detect_leaks=0 goes last: "a=1" becomes
  // "a=1:detect_leaks=0".
  env.Set("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "detect_leaks=0")
      .Set("QT_QPA_PLATFORM", "xcb")
      .Set("XDG_RUNTIME_DIR", program_->Runtime().string());
  return env;
}

}  // namespace e2e
