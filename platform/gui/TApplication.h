// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "FontConfigWarmUp.h"
#include "QtClock.h"

class TForm;

// The application object: owns the windows, runs the message loop, guards every event and
// shows the exceptions that leave a handler. One per process, created before WinMain runs
// and reachable through the global Application.
// Thread: the GUI thread only.
class TApplication {
 public:
  // Shows an error: the caption and the text as they will appear in the box.
  using ExceptionDisplay = std::function<void(const std::string& caption, const std::string& text)>;

  // Of the command line only the program's name is taken: the program reads no arguments, and
  // Qt sees none of its own options (-reverse, -style, -platform …).
  TApplication(int argc, char** argv);
  // Frees the forms, the one created last first.
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize() {}

  // Creates a form owned by the application and stores it in reference; the first form created
  // becomes the main form. A constructor that throws leaves reference null and the exception
  // travels on.
  template <class T>
  void CreateForm(T*& reference) {
    reference = nullptr;
    // Room first, so that adopting the built form cannot fail and free it under reference.
    MakeRoomForForm();
    auto form = std::make_unique<T>(this);
    T* created = form.get();
    Adopt(std::move(form));
    reference = created;
  }

  // Shows the main form (its OnShow first) and dispatches events until the main form closes.
  void Run();
  // Ends the message loop.
  void Terminate();
  // Handles every pending event, timer ticks that have fallen due included (through the clock
  // in force, so that timers of a test's clock tick here too).
  void ProcessMessages();

  // The error box: the title as caption, the message with the closing-period rule, the error
  // icon and one OK button; application-modal; the window active before is active again after.
  void ShowException(const Exception& error);

  std::string Title() const { return title_; }
  TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

  // Replaces the error box, for tests; an empty function restores the box.
  void SetExceptionDisplay(ExceptionDisplay display) { display_ = std::move(display); }

 private:
  // Out of line, where TForm is complete: growing the list may destroy its elements.
  void MakeRoomForForm();
  // Never throws once room has been made.
  void Adopt(std::unique_ptr<TForm> form);

  // Qt's copy of the command line, which must outlive it.
  std::string program_name_;
  int qt_argc_ = 1;
  char* qt_argv_[2] = {nullptr, nullptr};
  // Started before the toolkit, so that the fonts are read while it starts; waited for once
  // the toolkit has started.
  FontConfigWarmUp font_config_;
  std::unique_ptr<QApplication> qt_;
  // The clock in force while the application lives, unless a test installs another.
  QtClock clock_;
  Clock* previous_clock_ = nullptr;
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  ExceptionDisplay display_;
  bool terminated_ = false;
};

// The one application object; null before it is created and after it is destroyed.
extern TApplication* Application;
