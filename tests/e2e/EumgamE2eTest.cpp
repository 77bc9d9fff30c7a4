// SPDX-License-Identifier: GPL-3.0-or-later
// The built program in real time on a private X server with a window manager, driven like a
// user with xdotool; what it plays is captured by SDL's disk driver and traced back, sample
// for sample, to the recording.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EumgamFixture.h"
#include "Eventually.h"
#include "Picture.h"
#include "ProgramLayout.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// How long after the first play's attack the second's came, in the capture.
double MsBetweenAttacks(const Play& before, const Play& after) {
  return 1000.0 * Seconds(after.CapturedFrameOfSource(AttackFrame(after.Key())) -
                          before.CapturedFrameOfSource(AttackFrame(before.Key())));
}

bool IntroCentred(const XSession& x, WindowId main, WindowId intro, std::string* why) {
  Rect m;
  Rect i;
  try {
    m = x.Geometry(main).outer;
    i = x.Geometry(intro).outer;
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

void ExpectIntroCentred(const XSession& x, WindowId main, WindowId intro, Clock::duration timeout,
                        const std::string& when) {
  const auto start = Clock::now();
  std::string why;
  const bool centred = Eventually(
      timeout, [&] { return IntroCentred(x, main, intro, &why); }, 20ms);
  EXPECT_TRUE(centred) << when << ": " << why;
  if (centred) {
    std::cout << when << ": intro centred after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
              << " ms\n";
  }
}

TEST_F(Eumgam, MainWindowAtItsPlaceWithTheIntroCentredAboveIt) {
  program_->LaunchWithIntro();
  const WindowId main = program_->Main();
  const WindowId intro = program_->Intro();

  const MainWindowLayout& layout = MainWindow();
  const WindowGeometry g = program_->Framed(main);
  EXPECT_EQ(g.outer.left, layout.left);
  EXPECT_EQ(g.outer.top, layout.top);
  EXPECT_EQ(g.client.width, layout.clientWidth);
  EXPECT_EQ(g.client.height, layout.clientHeight);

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

  ExpectIntroCentred(*x_, main, intro, 10s, "at start");

  // The intro follows the main window, and comes back when moved away itself.
  x_->MoveWindow(main, 320, 260);
  ASSERT_TRUE(Eventually(10s, [&] { return x_->Geometry(main).outer.left != layout.left; }));
  ExpectIntroCentred(*x_, main, intro, 3s, "after moving the main window");
  x_->MoveWindow(intro, 20, 20);
  ExpectIntroCentred(*x_, main, intro, 3s, "after moving the intro window away");

  EXPECT_TRUE(fs::is_empty(program_->Tmp())) << "the sound file was left in TMPDIR";
}

// A session that ends (logout, shutdown) sends SIGTERM: the program must go at once.
TEST_F(Eumgam, EndsOnSigterm) {
  program_->Start();
  program_->WaitForMainWindow();
  ASSERT_EQ(::kill(program_->Process().Pid(), SIGTERM), 0);
  const std::optional<int> status = program_->Process().WaitFor(10s);
  ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
}

TEST_F(Eumgam, IntroHasItsLayoutOuterSize) {
  program_->LaunchWithIntro();
  const WindowId intro = program_->Intro();
  ExpectIntroCentred(*x_, program_->Main(), intro, 10s, "at start");
  const Rect& laidOut = IntroWindow().outer;
  Rect outer;
  Eventually(5s, [&] {
    outer = x_->Geometry(intro).outer;
    return outer.width == laidOut.width && outer.height == laidOut.height;
  });
  EXPECT_EQ(outer.width, laidOut.width);
  EXPECT_EQ(outer.height, laidOut.height);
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
  program_->LaunchWithIntro();
  program_->Framed(program_->Intro());

  if (GetParam().introClosedFirst) {
    program_->CloseIntro();
    // Hidden, not ended: the program and its main window go on.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program_->Process().Running()) << program_->Output();
    EXPECT_EQ(x_->VisibleWindows(TitleRegex(MainWindow().caption)).size(), 1u);
  }

  if (GetParam().byAltF4) {
    x_->Activate(program_->Main());
    x_->Key("alt+F4");
  } else {
    program_->RequestClose();
  }
  ExpectProgramEndsWithCodeZero();
}

INSTANTIATE_TEST_SUITE_P(E2e, Closing,
                         ::testing::Values(CloseCase{"CloseBoxWithIntroShown", false, false},
                                           CloseCase{"AltF4WithIntroShown", false, true},
                                           CloseCase{"CloseBoxAfterIntroClosed", true, false},
                                           CloseCase{"AltF4AfterIntroClosed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadStartCase {
  const char* name;
  // The temporary folder to use, made under the work folder.
  fs::path (*make)(const fs::path& work);
  SoundRoute sound = SoundRoute::kCapture;
  const char* sdlDriver = "";
};

void PrintTo(const BadStartCase& c, std::ostream* out) {
  *out << c.name;
}

class StartUpFailure : public Eumgam, public ::testing::WithParamInterface<BadStartCase> {};

TEST_P(StartUpFailure, ShowsOneErrorBoxAndEndsWithCodeZeroAfterOk) {
  const fs::path tmpdir = GetParam().make(work_);
  const bool noSound = GetParam().sound == SoundRoute::kNone;
  if (noSound) StartSessionBus();  // to read the box
  program_->Start({.sound = GetParam().sound,
                   .sdlDriver = GetParam().sdlDriver,
                   .tmpdir = tmpdir,
                   .sessionBus = bus_address_});

  ASSERT_TRUE(Eventually(ProgramDriver::kStartUp, [&] { return !x_->ManagedWindows().empty(); }))
      << "no window came\n"
      << program_->Output();
  // Give a second box or a window that should not be there the time to come.
  std::this_thread::sleep_for(1500ms);
  const std::vector<WindowId> windows = x_->ManagedWindows();
  ASSERT_EQ(windows.size(), 1u) << program_->Output();
  EXPECT_EQ(x_->Title(windows.front()), kBoxTitle);
  EXPECT_TRUE(x_->VisibleWindows(TitleRegex(MainWindow().caption)).empty());
  EXPECT_TRUE(x_->VisibleWindows(TitleRegex(IntroWindow().caption)).empty());
  EXPECT_TRUE(program_->Process().Running())
      << "the program ended before OK: " << program_->Output();

  if (noSound) {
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
        BadStartCase{"MissingFolder", [](const fs::path& work) { return work / "missing"; }},
        BadStartCase{"FileInsteadOfFolder",
                     [](const fs::path& work) {
                       std::ofstream(work / "plain-file") << "x";
                       return work / "plain-file";
                     }},
        // No one, root included, can create a file there.
        BadStartCase{"ProcFileSystem", [](const fs::path&) { return fs::path("/proc"); }},
        // The sound file is written, then the device cannot be opened.
        BadStartCase{"NoAudioDevice", [](const fs::path& work) { return work / "tmp"; },
                     SoundRoute::kDriver, "no-such-driver"},
        BadStartCase{"NoSoundAtAll", [](const fs::path& work) { return work / "tmp"; },
                     SoundRoute::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Eumgam, QuizOfThreeNotesAnsweredRightScoresOneHundred) {
  program_->LaunchToMainWindow();

  // The probe must recognise the text the line starts with, or its later verdict means little.
  const auto [initial, initialDiffering] = ReadResultLine("result-line-before.png");
  ASSERT_EQ(initial, kInitialText) << kResultTexts[static_cast<std::size_t>(initial)];
  EXPECT_LE(initialDiffering, 20);

  program_->StartQuiz(3);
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
    if (i > 0) ExpectQuizSpacing(MsBetweenAttacks(questions[i - 1], q), Describe(questions));
  }
  std::cout << "questions: " << keys[0] << " " << keys[1] << " " << keys[2] << "\n";

  for (std::size_t i = 0; i < keys.size(); ++i) {
    program_->ClickKey(keys[i]);
    const std::vector<Play> plays = WaitForPlays(questions.size() + i + 1, 300ms, 30s);
    EXPECT_EQ(plays.back().Key(), keys[i]) << "answer " << i << ": " << Describe(plays);
    ExpectOneNoteFromItsStart(plays.back(), Describe(plays));
  }

  ExpectResultLine(kAllRight, "result-line-after.png");
  SaveScreenshot(program_->Main(), "main-after-quiz.png");

  const std::vector<Play> plays = WaitForPlays(6, 300ms, 10s, &captured);
  EXPECT_EQ(plays.size(), 6u) << Describe(plays);
  EXPECT_EQ(Recording().UnmatchedSoundFrames(captured, plays), 0)
      << "sound that is not the recording: " << Describe(plays);

  CloseAndExpectCodeZero();
}

TEST_F(Eumgam, ADoubleClickOnAKeyIsTwoNotesAndTwoAnswers) {
  program_->LaunchToMainWindow();

  program_->StartQuiz(2);
  const std::vector<Play> questions = WaitForPlays(2, 500ms, 60s);
  ASSERT_EQ(questions.size(), 2u) << Describe(questions);
  ExpectQuizSpacing(MsBetweenAttacks(questions[0], questions[1]), Describe(questions));
  const int first = questions[0].Key();
  const int second = questions[1].Key();
  std::cout << "questions: " << first << " " << second << "\n";

  // The second press comes while the first note still blocks the program.
  program_->ClickKey(first, 2);
  const std::vector<Play> plays = WaitForPlays(4, 300ms, 30s);
  ASSERT_EQ(plays.size(), 4u) << "two notes for the double-click: " << Describe(plays);
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(plays[i].Key(), first) << Describe(plays);
    ExpectOneNoteFromItsStart(plays[i], Describe(plays));
  }

  // Both clicks were answers: the two questions are scored.
  ExpectResultLine(second == first ? kAllRight : kHalfRight, "result-line-double-click.png");

  CloseAndExpectCodeZero();
}

TEST_F(Eumgam, ListenToAllPlaysTheRecordingFromItsBeginningAndStops) {
  program_->LaunchToMainWindow();

  program_->ClickListenToAll();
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

  CloseAndExpectCodeZero();
}

// At twice the density (QT_SCALE_FACTOR=2) the keyboard is shown from its double: every
// pixel of the picture becomes 2 x 2 device pixels of the same colour, so a one-pixel key
// line is two device pixels wide and as dark as at 1, not four columns of grey.
TEST_F(Eumgam, AtTwiceTheDensityEveryKeyLineIsTwoDevicePixelsOfItsOwnColour) {
  program_->LaunchWithIntro({.scaleFactor = "2"});
  const WindowId main = program_->Main();
  program_->Framed(program_->Intro());
  x_->RequestClose(program_->Intro());  // it stands over the keyboard
  ASSERT_TRUE(Eventually(
      20s, [&] { return x_->VisibleWindows(TitleRegex(IntroWindow().caption)).empty(); }));
  // Twice as large, the window reaches beyond the right edge of the screen from its place.
  x_->MoveWindow(main, 0, 0);
  ASSERT_TRUE(Eventually(10s, [&] { return program_->Framed(main).outer.left == 0; }));

  const MainWindowLayout& layout = MainWindow();
  const Picture keyboard = ReadBmp24(fs::path(EUMGAM_ASSETS) / "keyboard.bmp");
  ASSERT_EQ(keyboard.width, layout.keyboard.width);
  ASSERT_EQ(keyboard.height, layout.keyboard.height);
  const Rect client = program_->Framed(main).client;
  // The window keeps its layout in pixels: twice as many device pixels.
  EXPECT_EQ(client.width, 2 * layout.clientWidth);
  EXPECT_EQ(client.height, 2 * layout.clientHeight);
  const std::optional<fs::path> shot =
      Grab({client.left + 2 * layout.keyboard.left, client.top + 2 * layout.keyboard.top,
            2 * keyboard.width, 2 * keyboard.height},
           "keyboard-at-2.ppm");
  ASSERT_TRUE(shot);
  const Picture seen = ReadPpm(*shot);
  ASSERT_EQ(seen.width, 2 * keyboard.width);
  ASSERT_EQ(seen.height, 2 * keyboard.height);

  // The key lines, in a row of the white keys below the pointer: each exactly twice as wide.
  const int row = KeySpot(0).y - layout.keyboard.top;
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

  // And the whole picture, but for the pointer where it first stands.
  const Rect pointer{layout.pointer.left - layout.keyboard.left,
                     layout.pointer.top - layout.keyboard.top, layout.pointer.width,
                     layout.pointer.height};
  int differing = 0;
  std::string first;
  for (int y = 0; y < seen.height; ++y) {
    for (int x = 0; x < seen.width; ++x) {
      const bool underPointer = x / 2 >= pointer.left && x / 2 < pointer.left + pointer.width &&
                                y / 2 >= pointer.top && y / 2 < pointer.top + pointer.height;
      if (underPointer || seen.At(x, y) == keyboard.At(x / 2, y / 2)) continue;
      if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(differing, 0) << "device pixels unlike the picture's, the first at " << first
                          << "; see " << *shot;

  CloseAndExpectCodeZero();
}

// What a screen reader offers: the quiz started by typing into the edit box named 노드수 and
// pressing 시작, answered through the keyboard's note buttons alone, the result read out.
TEST_F(Eumgam, AQuizIsAnsweredThroughTheAccessibilityBusAlone) {
  StartSessionBus();
  program_->LaunchWithIntro({.sessionBus = bus_address_});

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

  CloseAndExpectCodeZero();
}

// While listen-to-all moves the pointer the keys cannot be pressed; a screen reader is told
// so by each key as the mode switches on, and told again as it switches off.
TEST_F(Eumgam, TheKeysTellTheBusWhenListenToAllTakesThemAndGivesThemBack) {
  StartSessionBus();
  program_->LaunchWithIntro({.sessionBus = bus_address_});

  EXPECT_EQ(Assist({"switch"}), "listening yes\ntold unavailable 15\nkeys unavailable\n");
  EXPECT_EQ(Assist({"switch"}), "listening no\ntold available 15\nkeys available\n");

  CloseAndExpectCodeZero();
}

}  // namespace
}  // namespace e2e
