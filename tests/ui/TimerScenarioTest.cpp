// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' timers in the situations where a tick runs inside other processing, played on
// the virtual clock and on the program's own clock over real Qt timers with a real audio
// thread (SDL's disk driver): both must give the same outcome. Real intervals are short and
// bounds generous; nothing asserts how long anything took.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeyDraw.h"
#include "ScopedVirtualAudio.h"
#include "SdlAudioOutput.h"
#include "TApplication.h"
#include "TButton.h"
#include "TEdit.h"
#include "TImage.h"
#include "TMediaPlayer.h"
#include "TTimer.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

const std::string kListenToAll = "전부듣기";
const std::string kStopListening = "그만듣기";
constexpr int kTopKeyLeft = 25 * 14 + 9;

enum class Path { kVirtual, kQt };

// What one tick of a timer saw and left.
struct Tick {
  int depth;    // 2 for a tick inside the processing of an earlier one
  bool inBox;   // an error box was open
  int left;     // Left of the pointer picture afterwards
  bool modeOn;  // caption "그만듣기" afterwards
};

class TimerScenario : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    Quiz = QuizState{};
    if (GetParam() == Path::kVirtual) {
      audio_.emplace();
      // The box's own loop, as a test can have it: time moves on until the box is closed.
      Application->SetExceptionDisplay([this](const std::string&, const std::string& text) {
        box_text_ = text;
        box_open_ = true;
        for (int i = 0; box_open_ && i < 500; ++i) audio_->Clock().RunFor(10);
        box_open_ = false;
      });
    } else {
      folder_.emplace();
      ::setenv("SDL_AUDIODRIVER", "disk", 1);
      ::setenv("SDL_DISKAUDIOFILE", (folder_->Path() / "out.raw").c_str(), 1);
      // Closes a box left open, so that a failing run cannot hang.
      watchdog_.setSingleShot(true);
      QObject::connect(&watchdog_, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
      });
      watchdog_.start(15000);
    }
    form1_ = std::make_unique<TForm1>(Application);
    Form1 = form1_.get();
    form2_ = std::make_unique<TForm2>(Application);
    Form2 = form2_.get();
    Watch(Form1->Timer1, main_ticks_);
    Watch(Form2->Timer1, intro_ticks_);
  }

  void TearDown() override {
    form2_.reset();
    form1_.reset();
    Form1 = nullptr;
    Form2 = nullptr;
    Application->SetExceptionDisplay({});
    audio_.reset();
    SdlAudioOutput::WaitForClosedDevices();  // before its file's folder goes
    folder_.reset();
  }

  // Records every tick of timer, around its handler.
  void Watch(TTimer* timer, std::vector<Tick>& log) {
    timer->OnTimer = [this, &log, handler = timer->OnTimer](TObject* sender) {
      if (before_tick_ && &log == &main_ticks_) before_tick_();
      ++depth_;
      const int depth = depth_;
      const bool inBox = BoxOpen();
      if (inBox && QApplication::activeModalWidget()) {
        box_text_ =
            static_cast<QMessageBox*>(QApplication::activeModalWidget())->text().toStdString();
      }
      handler(sender);
      --depth_;
      log.push_back(
          {depth, inBox, Form1->Image2->Left(), Form1->Button3->Caption() == kStopListening});
      if (after_tick_) after_tick_();
    };
  }

  void Idle(int ms) {
    if (audio_) {
      audio_->Clock().RunFor(ms);
      return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  void IdleUntil(const std::function<bool()>& done, int limitMs = 10000) {
    for (int waited = 0; waited < limitMs && !done(); waited += 10) Idle(10);
  }

  bool BoxOpen() const { return audio_ ? box_open_ : QApplication::activeModalWidget() != nullptr; }
  void CloseBox() {
    if (audio_) {
      box_open_ = false;
    } else if (QWidget* box = QApplication::activeModalWidget()) {
      box->close();
    }
  }

  bool Off() const {
    return Quiz.PlayAllActive == 0 && Form1->Button3->Caption() == kListenToAll &&
           Form1->Timer1->Interval() == 0 && !Form1->Timer1->Ticking();
  }

  // Play-all switched on and moved on to just before the top key, whose first tick will run
  // the end sequence with `queued` waiting in the message queue.
  void RunEndSequenceWith(std::function<void()> queued) {
    Form1->Button3->click();
    ASSERT_EQ(Form1->Button3->Caption(), kStopListening);
    Form1->Mid_Play->SetPosition(17300);
    bool posted = false;
    before_tick_ = [&posted, queued] {
      if (posted || Form1->Mid_Play->Position() < 17420) return;
      posted = true;
      QMetaObject::invokeMethod(qApp, queued, Qt::QueuedConnection);
    };
    IdleUntil([this] { return Off(); });
    before_tick_ = nullptr;
    ASSERT_TRUE(posted);
  }

  static void ClickOn(TImage* image) {
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, image->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(image, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, image->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &release);
  }

  std::optional<ScopedVirtualAudio> audio_;  // before the windows: their player goes first
  std::optional<TempFolder> folder_;
  QTimer watchdog_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
  std::vector<Tick> main_ticks_;
  std::vector<Tick> intro_ticks_;
  std::function<void()> before_tick_;  // before each tick of the main window's timer
  std::function<void()> after_tick_;   // after each tick of either timer
  int depth_ = 0;
  bool box_open_ = false;
  std::string box_text_;
};

TEST_P(TimerScenario, ANestedTickInTheEndSequenceMovesThePointerToTheLastPlayedKey) {
  unsigned seed = 1;
  while (SeedKeyDraw(seed), DrawKey() == 14) ++seed;
  SeedKeyDraw(seed);
  Form1->Edit_Roop->SetText("1");
  RunEndSequenceWith([] { Form1->Button1->click(); });
  ASSERT_EQ(Quiz.QuestionCount, 1);
  const int key = Quiz.Questions[0];

  std::vector<Tick> nested;
  for (const Tick& t : main_ticks_) {
    if (t.depth == 2) nested.push_back(t);
  }
  ASSERT_EQ(nested.size(), 1u) << "one tick ran inside the end sequence, after the note";
  EXPECT_EQ(nested[0].left, 25 * key + 9);
  EXPECT_TRUE(nested[0].modeOn) << "not the top key: no second end sequence";
  EXPECT_TRUE(Off());
  EXPECT_EQ(Form1->Image2->Left(), 25 * key + 9);
  EXPECT_FALSE(Form1->Mid_Play->Playing());
}

TEST_P(TimerScenario, ANestedTickOnTheTopKeyRunsASecondEndSequence) {
  // The click answers the key under the pointer: the top key the tick has just chosen.
  RunEndSequenceWith([] { ClickOn(Form1->Image1); });

  std::vector<Tick> nested;
  for (const Tick& t : main_ticks_) {
    if (t.depth == 2) nested.push_back(t);
  }
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].left, kTopKeyLeft);
  EXPECT_FALSE(nested[0].modeOn) << "the nested tick ran an end sequence of its own";
  EXPECT_TRUE(Off());
  EXPECT_EQ(Form1->Image2->Left(), kTopKeyLeft);
  EXPECT_FALSE(Form1->Mid_Play->Playing());
}

TEST_P(TimerScenario, BothWindowsTimersTickWhileAnErrorBoxIsOpen) {
  Form1->Button3->click();
  Form1->Mid_Play->SetPosition(5000);  // key 3 sounding; the end is far
  Form1->Edit_Roop->SetText("abc");
  after_tick_ = [this] {
    const auto inBox = [](const std::vector<Tick>& log) {
      return std::count_if(log.begin(), log.end(), [](const Tick& t) { return t.inBox; });
    };
    if (BoxOpen() && inBox(main_ticks_) >= 2 && inBox(intro_ticks_) >= 2) CloseBox();
  };
  Form1->Button1->click();  // returns once the box is closed
  after_tick_ = nullptr;
  EXPECT_EQ(box_text_, "'abc' is not a valid integer value.");
  int mainInBox = 0;
  for (const Tick& t : main_ticks_) {
    if (!t.inBox) continue;
    ++mainInBox;
    EXPECT_GE(t.left, 25 * 3 + 9) << "the follower moves the pointer while the box is open";
  }
  EXPECT_GE(mainInBox, 2);
  EXPECT_GE(std::count_if(intro_ticks_.begin(), intro_ticks_.end(),
                          [](const Tick& t) { return t.inBox; }),
            2);
  EXPECT_FALSE(BoxOpen());
  Form1->Button3->click();
  EXPECT_TRUE(Off());
}

TEST_P(TimerScenario, TheIntroTicksWhileItIsHidden) {
  ASSERT_FALSE(Form2->isVisible());
  Form1->move(420, 310);
  const auto centred = [] {
    return Form2->Left() == Form1->Width() / 2 - Form2->Width() / 2 + Form1->Left() &&
           Form2->Top() == Form1->Height() / 2 - Form2->Height() / 2 + Form1->Top();
  };
  IdleUntil([&] { return intro_ticks_.size() >= 2; });
  EXPECT_TRUE(centred());
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_TRUE(Form2->Timer1->Ticking());
}

INSTANTIATE_TEST_SUITE_P(Clocks, TimerScenario, testing::Values(Path::kVirtual, Path::kQt),
                         [](const testing::TestParamInfo<Path>& info) {
                           return info.param == Path::kVirtual ? "Virtual" : "Qt";
                         });

}  // namespace
