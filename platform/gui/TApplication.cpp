// SPDX-License-Identifier: GPL-3.0-or-later
#include "TApplication.h"

#include <QMessageBox>
#include <QPointer>

#include "Clock.h"
#include "ErrorText.h"
#include "EventGuard.h"
#include "FirstPaintGate.h"
#include "Pictures.h"
#include "TForm.h"

TApplication* Application = nullptr;

TApplication::TApplication(int argc, char** argv)
    : program_name_(argc > 0 && argv[0] ? argv[0] : "eumgam") {
  qt_argv_[0] = program_name_.data();
  first_paint::Arm();
  qt_ = std::make_unique<QApplication>(qt_argc_, qt_argv_);
  // The toolkit asks for fonts once windows are built, not while it starts.
  font_config_.Wait();
  // Closing the main form ends the program even while another window is still shown.
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(EUMGAM_APP_ID);
  title_ = TitleFromProgramPath(QCoreApplication::applicationFilePath().toStdString());
  QApplication::setWindowIcon(IconFromPicture(":/assets/eumgam.png"));
  previous_clock_ = InstallClock(&clock_);
  Application = this;
}

TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();
  if (&CurrentClock() == &clock_) InstallClock(previous_clock_);
  Application = nullptr;
}

void TApplication::MakeRoomForForm() {
  forms_.reserve(forms_.size() + 1);
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  TForm* main = MainForm();
  if (!main) return;
  main->Show();
  if (!terminated_) QApplication::exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Qt may leave a tick that fell due while an event above was handled for its next round.
  CurrentClock().RunDue();
}

void TApplication::ShowException(const Exception& error) {
  const std::string text = WithClosingPeriod(error.Message());
  if (display_) {
    display_(title_, text);
    return;
  }
  QPointer<QWidget> active = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  if (active) {
    active->activateWindow();
    active->raise();
  }
}

void RunGuarded(const std::function<void()>& handler) noexcept {
  auto show = [](const Exception& error) {
    try {
      if (Application) Application->ShowException(error);
    } catch (...) {
      // Nothing is left to report with.
    }
  };
  try {
    handler();
  } catch (const Exception& error) {
    show(error);
  } catch (...) {
    show(Exception(""));
  }
}
