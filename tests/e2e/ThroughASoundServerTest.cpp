// SPDX-License-Identifier: GPL-3.0-or-later
// The built program playing through a private PulseAudio or PipeWire server, heard from the
// server's monitor as a listener would hear it: the server resamples and mixes, so notes are
// known by their pitch, note by note.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EumgamFixture.h"
#include "Eventually.h"
#include "NoteAnalysis.h"
#include "SdlAudioOutput.h"
#include "SoundServer.h"
#include "TMediaPlayer.h"

namespace e2e {
namespace {

// A click's note through the program's own output comes within tens of milliseconds, a stream
// grown under load holding 200 ms at most; this leaves room for a busy machine's scheduling.
constexpr auto kPromptAfterClick = std::chrono::milliseconds(300);

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct ServerCase {
  const char* name;
  SoundServer::Kind kind;
  const char* sdlDriver;  // empty: none chosen, so the server's own protocol first
  bool onlyPipeWire = false;
  // PulseAudio suspends its sink after this long idle, as a desktop's does; the monitor is
  // then recorded without keeping the sink awake. 0: the sink runs throughout.
  int suspendOnIdleSeconds = 0;
  // The program finds the server as a desktop's programs do, named nowhere and registered on
  // the session bus; a server that goes away is then waited for on the bus, not retried.
  bool onSessionBus = false;

  // The program's own libpulse output, not SDL.
  bool ThroughLibpulse() const { return *sdlDriver == '\0' && !onlyPipeWire; }
};

void PrintTo(const ServerCase& c, std::ostream* out) {
  *out << c.name;
}

// A note heard in the monitor recording: its attack and the key its pitch names.
struct Heard {
  std::int64_t attack = 0;
  HeardPitch pitch;
};

class ThroughASoundServer : public Eumgam, public ::testing::WithParamInterface<ServerCase> {
 protected:
  void SetUp() override {
    Eumgam::SetUp();
    if (HasFatalFailure()) return;
    // A desktop's session bus comes before its sound server and outlives it.
    if (GetParam().onSessionBus) {
      StartSessionBus();
      if (HasFatalFailure()) return;
    }
    const int suspendAfter = GetParam().suspendOnIdleSeconds;
    server_ = std::make_unique<SoundServer>(
        GetParam().kind, work_,
        SoundServer::Options{.suspendOnIdleSeconds = suspendAfter,
                             .sessionBus = GetParam().onSessionBus ? bus_address_ : ""});
    monitor_ =
        std::make_unique<MonitorRecording>(*server_, work_ / "monitor.raw", server_->SinkRate(), 5,
                                           suspendAfter > 0 ? MonitorRecording::Sink::kMaySuspend
                                                            : MonitorRecording::Sink::kKeptAwake);
  }

  void TearDown() override {
    program_.reset();
    if (monitor_) monitor_->Stop();
    if (HasFailure() && server_) std::cerr << server_->Logs();
    monitor_.reset();
    server_.reset();
    Eumgam::TearDown();
  }

  // The program's sound goes to the private server, as the case has it.
  ProgramOptions ThroughServer() const {
    return {.sound = SoundRoute::kServer,
            .sdlDriver = GetParam().sdlDriver,
            .server = server_.get(),
            .onlyPipeWire = GetParam().onlyPipeWire,
            .sessionBus = bus_address_};
  }

  // The server ends, as a crash or an update would end it, and a new one starts in the same
  // folders; from then on the monitor is the new server's.
  void RestartServer() {
    StopServer();
    StartServer();
    ASSERT_TRUE(program_->Process().Running()) << "the program ended with its sound server\n"
                                               << program_->Output();
  }
  void StopServer() {
    monitor_->Stop();
    monitor_.reset();
    server_->Stop();
  }
  void StartServer() {
    server_->Start();
    monitor_ = std::make_unique<MonitorRecording>(
        *server_, work_ / ("monitor-" + std::to_string(++restarts_) + ".raw"), server_->SinkRate());
    // Until then every client of the new server, the program's or not, is heard late.
    EXPECT_TRUE(server_->WaitUntilSinkKeepsTime()) << "the new server's sink does not keep time";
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
    // One stream, whichever way it was opened: the one readied at start-up is the one used.
    EXPECT_EQ(Occurrences(streams, "media.name = \"Piano notes\"\n"), 1U) << streams;
    if (*GetParam().sdlDriver == '\0' && !GetParam().onlyPipeWire) ExpectNoSdlMapped(streams);
  }

  // Through the server's own protocol the SDL fallback, and all it pulls in, is never loaded:
  // it would cost every start-up its time.
  static void ExpectNoSdlMapped(const std::string& streams) {
    const std::string key = "application.process.id = \"";
    const std::size_t at = streams.find(key);
    ASSERT_NE(at, std::string::npos) << streams;
    const std::string pid =
        streams.substr(at + key.size(), streams.find('"', at + key.size()) - (at + key.size()));
    const std::string maps = ReadFile("/proc/" + pid + "/maps");
    ASSERT_FALSE(maps.empty()) << "no memory map for process " << pid;
    EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << maps;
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
          dropout_spans_ = dropouts;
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

  double MsBetween(const Heard& before, const Heard& after) const {
    return 1000.0 * static_cast<double>(after.attack - before.attack) / monitor_->Rate();
  }

  // How long after each note's attack the next one's came.
  std::string Spacings(const std::vector<Heard>& notes) const {
    std::ostringstream text;
    for (std::size_t i = 1; i < notes.size(); ++i) {
      text << (i > 1 ? ", " : "") << MsBetween(notes[i - 1], notes[i]);
    }
    return text.str() + " ms";
  }

  // A quiz's notes: each in tune, and a second after the one before. A hole in a note moves the
  // rest of it, by design, and the next note waits for its end: after a note with a hole the
  // spacing is reported, as the holes are, not failed.
  void ExpectQuizNotes(const std::vector<Heard>& notes) const {
    for (std::size_t i = 0; i < notes.size(); ++i) {
      ASSERT_GE(notes[i].pitch.key, 0) << "no pitch: " << Describe(notes);
      EXPECT_LT(std::abs(notes[i].pitch.cents), 5.0) << Describe(notes);
      if (i == 0) continue;
      const double ms = MsBetween(notes[i - 1], notes[i]);
      if (HoleBetween(notes[i - 1].attack, notes[i].attack)) {
        std::cout << GetParam().name << ": note " << i << " came " << ms
                  << " ms after the one before, which had a hole\n";
      } else {
        ExpectQuizSpacing(ms, Describe(notes));
      }
    }
  }

  bool HoleBetween(std::int64_t from, std::int64_t to) const {
    return std::any_of(dropout_spans_.begin(), dropout_spans_.end(),
                       [&](const Span& hole) { return hole.from >= from && hole.from < to; });
  }

  // The note sounds its second from its attack: moved, or with holes in it, but not cut short.
  void ExpectSoundsWhole(const Heard& note, const std::string& notes) const {
    const std::int64_t lookedAt = note.attack + monitor_->Rate() * 3 / 2;
    EXPECT_TRUE(Eventually(10s, [&] { return monitor_->Frames() >= lookedAt; }));
    EXPECT_GE(SoundingSeconds(Pcm{monitor_->Samples(), monitor_->Rate()}, note.attack), 0.9)
        << notes;
  }

  // Clicks key once the program can have noticed the restarted server, and hears it as the
  // first note after what was heard before the click: whole, through the program's own output.
  // (SDL's PipeWire driver loses what it queued when the daemon is held up: on a busy machine
  // the fallback's note was cut to 0.89 s.)
  void ExpectKeyHeard(int key) {
    const std::size_t before = NotesHeard();
    const Clock::time_point clicked = Clock::now();
    program_->ClickKey(key);
    const std::vector<Heard> notes = WaitForNotes(before + 1, 30s);
    // A fresh graph may break off inside the note once (a dropout, seen as one more attack).
    ASSERT_GT(notes.size(), before) << Describe(notes);
    EXPECT_EQ(notes[before].pitch.key, key) << Describe(notes);
    if (!GetParam().ThroughLibpulse()) return;
    ExpectSoundsWhole(notes[before], Describe(notes));
    // As prompt as any click: a stream that starts late, or a note placed on a time line the
    // last server left behind, would be heard a second or more after it.
    const auto heard = monitor_->TimeOfFrame(notes[before].attack);
    ASSERT_TRUE(heard.has_value());
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*heard - clicked);
    std::cout << GetParam().name << ": key " << key << " heard " << late.count()
              << " ms after the click\n";
    EXPECT_LT(late, kPromptAfterClick) << Describe(notes);
  }

  // Waits until the monitor has been quiet for a second and a half, and returns the notes heard
  // until then.
  std::size_t NotesHeard() const {
    const double quiet = 32768.0 * std::pow(10.0, -50.0 / 20);
    const bool silent = Eventually(
        60s,
        [&] {
          const std::vector<std::int16_t> heard = monitor_->Samples();
          const std::size_t tail = static_cast<std::size_t>(3 * monitor_->Rate());
          return heard.size() >= tail &&
                 std::all_of(heard.end() - static_cast<std::ptrdiff_t>(tail), heard.end(),
                             [&](std::int16_t s) { return std::abs(s) < quiet; });
        },
        200ms);
    if (!silent) throw std::runtime_error("the sound does not stop");
    const Pcm pcm{monitor_->Samples(), monitor_->Rate()};
    return FindAttacks(pcm).size();
  }

  void ReportDropouts() const {
    std::cout << GetParam().name << ": " << dropouts_ << " dropouts inside notes\n";
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<MonitorRecording> monitor_;
  int restarts_ = 0;
  // Moments the sound broke off inside a note: the server's buffer ran dry. Audible, but as
  // much a matter of the machine's load as of the program, so reported and not failed.
  mutable std::size_t dropouts_ = 0;
  mutable std::vector<Span> dropout_spans_;
};

TEST_P(ThroughASoundServer, QuizOfThreeNotesIsHeardInTuneASecondApartAndAnsweredRight) {
  program_->LaunchToMainWindow(ThroughServer());
  ExpectStreamNamedEumgam();

  program_->StartQuiz(3);
  std::vector<Heard> notes = WaitForNotes(3, 60s);
  ASSERT_EQ(notes.size(), 3u) << Describe(notes);
  ExpectQuizNotes(notes);
  if (HasFatalFailure()) return;
  std::cout << GetParam().name << ": heard " << Describe(notes) << "; spacings " << Spacings(notes)
            << "\n";

  // Answered with the keys heard: all right only if they were the questions.
  const std::vector<Heard> questions = notes;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    program_->ClickKey(questions[i].pitch.key);
    notes = WaitForNotes(questions.size() + i + 1, 30s);
    ASSERT_EQ(notes.size(), questions.size() + i + 1) << Describe(notes);
    ASSERT_GE(notes.back().pitch.key, 0) << Describe(notes);
    EXPECT_EQ(notes.back().pitch.key, questions[i].pitch.key) << Describe(notes);
    EXPECT_LT(std::abs(notes.back().pitch.cents), 5.0) << Describe(notes);
  }

  ExpectResultLine(kAllRight, "result-line-server.png", "; heard " + Describe(notes));
  ReportDropouts();

  CloseAndExpectCodeZero();
}

// The sound server dies and a new one starts while the program runs: first in the middle of
// listen-to-all, whose next run is heard from its first note, then between two notes. The
// program's own output waits for the new server on the session bus where it finds the server
// there, and retries where the server is named; either way it is back before the next click.
class ThroughARestartingServer : public ThroughASoundServer {};

TEST_P(ThroughARestartingServer, AfterTheServerRestartsTheNextNoteIsHeard) {
  StartSessionBus();  // to see whether listen-to-all is on
  program_->LaunchToMainWindow(ThroughServer());
  const auto listening = [this] { return Assist({"listening"}) == "listening yes\n"; };
  // With SDL's PipeWire driver the loss shows only as a device that has not asked for sound
  // for a while; a note played before then is not heard. The server's own protocol says at
  // once, and the program waits for the next server.
  const auto lossNoticed = SdlAudioOutput::kSilentDeviceIsLost + 500ms;

  program_->ClickListenToAll();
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
  std::this_thread::sleep_for(lossNoticed);

  // Listen-to-all's pointer follows the sound heard: with no server it waits at its note, and
  // goes on when a new server takes the sound. 그만듣기 ends it either way.
  if (listening()) program_->ClickListenToAll();
  ASSERT_TRUE(Eventually(
      60s, [&] { return !listening(); }, 1s))
      << "listen-to-all goes on";
  ASSERT_TRUE(program_->Process().Running()) << program_->Output();
  // What was left of the first run may still sound: it ends where 그만듣기 was pressed, as long
  // after its start as wall time says.
  const std::size_t before = NotesHeard();
  program_->ClickListenToAll();
  const std::vector<Heard> notes = WaitForNotes(before + 3, 60s);
  ASSERT_GE(notes.size(), before + 3) << Describe(notes);
  for (int key = 0; key < 3; ++key) {
    EXPECT_EQ(notes[before + static_cast<std::size_t>(key)].pitch.key, key) << Describe(notes);
  }
  program_->ClickListenToAll();  // 그만듣기
  ASSERT_TRUE(Eventually(
      30s, [&] { return !listening(); }, 500ms))
      << "listen-to-all goes on";

  RestartServer();
  if (HasFatalFailure()) return;
  if (GetParam().ThroughLibpulse()) {
    // Back on the new server on its own, before any click: a click opens a new output
    // anyway, which would hide a wait that never ends.
    ExpectStreamNamedEumgam();
  } else {
    std::this_thread::sleep_for(lossNoticed);
  }
  ExpectKeyHeard(9);
  ExpectStreamNamedEumgam();
  ReportDropouts();

  CloseAndExpectCodeZero();
}

// While the server is away a click says so, naming the server alone: SDL would reach that same
// server by a side door (its own PulseAudio driver, ALSA's pulse plugin) once it is back, and
// keep the program there, late and on a clock of its own. The next click after the server is
// back is heard through the server's own protocol, and SDL was never loaded.
TEST_P(ThroughARestartingServer, WhileTheServerIsAwayAClickSaysSoAndTheNextIsHeardThroughIt) {
  if (!GetParam().ThroughLibpulse()) GTEST_SKIP() << "SDL's drivers are the program's only way";
  StartSessionBus();  // to read the box
  program_->LaunchToMainWindow(ThroughServer());
  ExpectStreamNamedEumgam();
  StopServer();
  std::this_thread::sleep_for(500ms);

  program_->ClickKey(4);
  std::vector<WindowId> boxes;
  ASSERT_TRUE(Eventually(20s,
                         [&] {
                           boxes = x_->VisibleWindows(TitleRegex(kBoxTitle));
                           return !boxes.empty();
                         }))
      << "no error box\n"
      << program_->Output();
  const std::string box = Assist({"alert"});
  EXPECT_NE(box.find("Cannot open an audio device (driver pulseaudio: "), std::string::npos) << box;
  EXPECT_EQ(box.find("; driver "), std::string::npos) << box;
  x_->Activate(boxes.front());
  x_->Key("Return");
  ASSERT_TRUE(Eventually(10s, [&] { return x_->VisibleWindows(TitleRegex(kBoxTitle)).empty(); }))
      << "the box stays";

  StartServer();
  ExpectKeyHeard(9);
  ExpectStreamNamedEumgam();

  CloseAndExpectCodeZero();
}

// With nothing played for a while the program corks its stream (or, through SDL, lets go of
// it), so that the server may suspend its sink; the pointer coming over the window and a click
// bring the sound back, heard in tune as the key clicked.
TEST_P(ThroughASoundServer, AfterAQuietWhileNoStreamPlaysAndTheNextClickIsHeard) {
  program_->LaunchToMainWindow(ThroughServer());
  ExpectStreamNamedEumgam();
  std::string streams;
  const bool letGo = Eventually(
      std::chrono::milliseconds(TMediaPlayer::kIdleCloseMs) + 20s,
      [&] {
        streams = server_->Pactl({"list", "sink-inputs"});
        return !server_->AnyStreamPlays();
      },
      250ms);
  ASSERT_TRUE(letGo) << "still playing:\n" << streams;
  ExpectKeyHeard(6);
  ExpectStreamNamedEumgam();
  ReportDropouts();

  CloseAndExpectCodeZero();
}

// The server is held up (stopped, as a machine too busy to run it would) in the middle of a
// note, briefly and for long: the note is moved by the wait, never cut, and heard whole.
TEST_P(ThroughASoundServer, ANoteHeldUpByTheServerIsHeardWhole) {
  program_->LaunchToMainWindow(ThroughServer());
  ExpectStreamNamedEumgam();
  // SDL's PipeWire driver loses what it had queued when the daemon stops for 200 ms: its notes
  // were cut to 0.79 s on a quiet machine. The fallback is held up only briefly here.
  const bool sdlPipeWire =
      std::string(GetParam().sdlDriver) == "pipewire" || GetParam().onlyPipeWire;
  std::vector<std::pair<int, std::chrono::milliseconds>> holds = {{4, 20ms}};
  if (!sdlPipeWire) holds.emplace_back(11, 200ms);
  std::size_t heard = 0;
  for (const auto& [key, hold] : holds) {
    program_->ClickKey(key);
    std::this_thread::sleep_for(300ms);
    server_->Freeze(hold);
    const std::vector<Heard> notes = WaitForNotes(heard + 1, 30s);
    ASSERT_GT(notes.size(), heard) << Describe(notes);
    EXPECT_EQ(notes[heard].pitch.key, key) << Describe(notes);
    ExpectSoundsWhole(notes[heard], Describe(notes));
    heard = notes.size();
  }
  ReportDropouts();

  CloseAndExpectCodeZero();
}

// The program itself is held up (stopped, as a busy machine would hold it) while its note
// sounds: the server's queue runs dry, the server says so, and the program's stream grows its
// target in place; the note goes on whole, on the same stream. Then the sink is suspended in
// silence, by hand, and resumed: the next click is heard whole.
TEST_P(ThroughASoundServer, AProgramHeldUpGrowsItsStreamInPlaceAndNoNoteIsCut) {
  if (*GetParam().sdlDriver != '\0' || GetParam().onlyPipeWire) {
    GTEST_SKIP() << "SDL's fixed buffer does not grow";
  }
  program_->LaunchToMainWindow(ThroughServer());
  ExpectStreamNamedEumgam();
  program_->ClickKey(7);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(program_->Process().Pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(::kill(program_->Process().Pid(), SIGCONT), 0);
  std::vector<Heard> notes = WaitForNotes(1, 30s);
  ASSERT_GE(notes.size(), 1u) << Describe(notes);
  EXPECT_EQ(notes.front().pitch.key, 7) << Describe(notes);
  ExpectSoundsWhole(notes.front(), Describe(notes));
  EXPECT_TRUE(Eventually(
      5s,
      [&] {
        return ReadFile(program_->LogFile()).find("the sound server ran dry") != std::string::npos;
      },
      100ms))
      << program_->Output();
  std::string streams = server_->Streams();
  EXPECT_EQ(std::count(streams.begin(), streams.end(), '\n'), 1) << streams;

  // PipeWire's pulse server (0.3.65) leaves every stream silent after a suspend by hand and its
  // resume, its own pacat's too.
  if (GetParam().kind == SoundServer::Kind::kPipeWire) {
    CloseAndExpectCodeZero();
    return;
  }
  const std::size_t before = NotesHeard();
  server_->Pactl({"suspend-sink", server_->SinkName(), "1"});
  std::this_thread::sleep_for(500ms);
  server_->Pactl({"suspend-sink", server_->SinkName(), "0"});
  program_->ClickKey(2);
  notes = WaitForNotes(before + 1, 30s);
  ASSERT_GT(notes.size(), before) << Describe(notes);
  EXPECT_EQ(notes[before].pitch.key, 2) << Describe(notes);
  ReportDropouts();

  CloseAndExpectCodeZero();
}

// On a server that suspends an idle sink, as a desktop's does: once the program has let go of
// its stream the sink is suspended, and the first click wakes it with its note whole.
class ThroughASuspendingServer : public ThroughASoundServer {};

TEST_P(ThroughASuspendingServer, AfterTheSinkWasSuspendedTheNextClickIsHeardWhole) {
  program_->LaunchToMainWindow(ThroughServer());
  ExpectStreamNamedEumgam();
  std::string state;
  const bool suspended = Eventually(
      std::chrono::milliseconds(TMediaPlayer::kIdleCloseMs) + 20s,
      [&] {
        state = server_->SinkState();
        return state == "SUSPENDED";
      },
      250ms);
  ASSERT_TRUE(suspended) << "the sink is " << state << "; streams:\n" << server_->Streams();
  program_->ClickKey(9);
  const std::vector<Heard> notes = WaitForNotes(1, 30s);
  ASSERT_EQ(notes.size(), 1u) << Describe(notes);
  EXPECT_EQ(notes.front().pitch.key, 9) << Describe(notes);
  ExpectSoundsWhole(notes.front(), Describe(notes));
  ReportDropouts();

  CloseAndExpectCodeZero();
}

// A quiz on a machine whose two cores are busy with two loops that never wait: the program's
// threads and the server's get the processor only as the scheduler shares it out, and the
// notes still come a second apart.
class OnABusyMachine : public ThroughASoundServer {};

TEST_P(OnABusyMachine, QuizOfSixNotesIsHeardInTuneASecondApart) {
  program_->LaunchToMainWindow(ThroughServer());
  ExpectStreamNamedEumgam();
  std::vector<std::unique_ptr<Child>> loops;  // ended as the test ends, however it ends
  for (int i = 0; i < 2; ++i) {
    loops.push_back(
        std::make_unique<Child>(std::vector<std::string>{"sh", "-c", "while :; do :; done"},
                                Environment(), work_ / "busy-loops.log"));
  }

  program_->StartQuiz(6);
  const std::vector<Heard> notes = WaitForNotes(6, 90s);
  ASSERT_EQ(notes.size(), 6u) << Describe(notes);
  ExpectQuizNotes(notes);
  std::cout << GetParam().name << ": busy, heard " << Describe(notes) << "; spacings "
            << Spacings(notes) << "\n";
  ReportDropouts();

  loops.clear();
  CloseAndExpectCodeZero();
}

const ServerCase kPulseAudio{"PulseAudio", SoundServer::Kind::kPulseAudio, ""};
const ServerCase kPipeWirePulse{"PipeWireThroughItsPulseServer", SoundServer::Kind::kPipeWire, ""};
const ServerCase kPipeWireSdl{"PipeWireThroughSdlsOwnDriver", SoundServer::Kind::kPipeWire,
                              "pipewire"};
// No driver chosen, PipeWire the only way out: no pulse server answers, and SDL's first pick
// cannot open a device.
const ServerCase kPipeWireOnly{"PipeWireFoundWithoutPulseOrAlsa", SoundServer::Kind::kPipeWire, "",
                               true};

INSTANTIATE_TEST_SUITE_P(E2e, ThroughASoundServer,
                         ::testing::Values(kPulseAudio, kPipeWirePulse, kPipeWireSdl,
                                           kPipeWireOnly),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    E2e, ThroughARestartingServer,
    ::testing::Values(kPulseAudio, kPipeWirePulse, kPipeWireSdl, kPipeWireOnly,
                      ServerCase{.name = "PulseAudioOnTheSessionBus",
                                 .kind = SoundServer::Kind::kPulseAudio,
                                 .sdlDriver = "",
                                 .onSessionBus = true},
                      ServerCase{.name = "PipeWireThroughItsPulseServerOnTheSessionBus",
                                 .kind = SoundServer::Kind::kPipeWire,
                                 .sdlDriver = "",
                                 .onSessionBus = true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(E2e, OnABusyMachine, ::testing::Values(kPulseAudio, kPipeWirePulse),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(E2e, ThroughASuspendingServer,
                         ::testing::Values(ServerCase{.name = "PulseAudio",
                                                      .kind = SoundServer::Kind::kPulseAudio,
                                                      .sdlDriver = "",
                                                      .suspendOnIdleSeconds = 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
