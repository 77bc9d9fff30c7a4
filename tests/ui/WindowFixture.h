// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AudioFormat.h"
#include "FadeRamp.h"
#include "KeyDraw.h"
#include "Mp3Decoder.h"
#include "ScopedVirtualAudio.h"
#include "TApplication.h"
#include "TImage.h"
#include "TMediaPlayer.h"
#include "Unit1.h"
#include "Unit2.h"

// Both windows built as at start-up, on the virtual clock, with error boxes recorded instead
// of shown. The module state of the main window starts afresh for every test, and the key
// draw from a seed that is printed.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    Quiz = QuizState{};
    Application->SetExceptionDisplay([this](const std::string& caption, const std::string& text) {
      errors_.push_back(text);
      captions_.push_back(caption);
    });
    form1_ = std::make_unique<TForm1>(Application);
    Form1 = form1_.get();
    form2_ = std::make_unique<TForm2>(Application);
    Form2 = form2_.get();
    // The main window seeds the key draw from the clock; a failing test must draw the same
    // keys when it is run again.
    const unsigned seed = DrawSeed();
    SeedKeyDraw(seed);
    RecordProperty("key_draw_seed", std::to_string(seed));
    std::cout << "key draw seed " << seed << " (EUMGAM_TEST_SEED=" << seed << " repeats it)\n";
  }

  // EUMGAM_TEST_SEED when set, otherwise a fresh one.
  static unsigned DrawSeed() {
    if (const char* fixed = std::getenv("EUMGAM_TEST_SEED")) {
      return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    }
    return std::random_device{}();
  }

  void TearDown() override {
    form2_.reset();
    form1_.reset();
    Form1 = nullptr;
    Form2 = nullptr;
    Application->SetExceptionDisplay({});
  }

  std::int64_t Now() { return audio_.Clock().NowMs(); }

  // A mouse movement over a picture, delivered to that picture.
  static void MoveMouse(TImage* image, int x, int y = 100) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), image->mapToGlobal(QPointF(x, y)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &move);
  }

  // A left click (press and release) on a picture.
  static void Click(TImage* image, int x = 5, int y = 5) {
    const QPointF at(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, at, image->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(image, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, image->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &release);
  }

  // Points at key and clicks it, as a user answering would.
  void Answer(int key) {
    MoveMouse(Form1->Image1, 25 * key + 12);
    Click(Form1->Image1);
  }

  // The recording as decoded from the asset, the reference for what must be heard.
  static const PcmAudio& Recording() {
    static const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING_PATH);
    return pcm;
  }

  // Whether the second of sound heard from clock time atMs is the recording from startMs.
  // With overSound, the sound the note cut off still fades out over its first frames, and
  // only what follows is compared.
  ::testing::AssertionResult HeardNote(std::int64_t atMs, int startMs, bool overSound = false) {
    const std::vector<std::int16_t> heard = audio_.CapturedBetween(atMs, atMs + 1000);
    const auto skipped = static_cast<std::size_t>(overSound ? FadeRamp::kFrames * kChannels : 0);
    const auto& rec = Recording().samples;
    const std::int64_t first = FrameAtMs(startMs) * kChannels;
    if (heard.size() < static_cast<std::size_t>(FramesInMs(990) * kChannels)) {
      return ::testing::AssertionFailure() << "only " << heard.size() << " samples heard";
    }
    // The output's frame boundaries may fall one frame either side of the seek.
    for (int shift = -2; shift <= 2; ++shift) {
      const std::int64_t from = first + shift * kChannels;
      if (from < 0 || from + static_cast<std::int64_t>(heard.size()) > std::ssize(rec)) continue;
      if (std::equal(heard.begin() + static_cast<std::ptrdiff_t>(skipped), heard.end(),
                     rec.begin() + from + static_cast<std::ptrdiff_t>(skipped))) {
        return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure()
           << "the second from " << atMs << " ms is not the recording from " << startMs << " ms";
  }

  ScopedVirtualAudio audio_;  // first in, last out: the windows' player must go before it
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
  std::vector<std::string> errors_;
  std::vector<std::string> captions_;
};
