// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "EventGuard.h"
#include "Exception.h"
#include "TApplication.h"
#include "TButton.h"
#include "TForm.h"

namespace {

// Checks what becomes of an exception that leaves an event handler: it ends that handler, is
// reported once as a caption and a text, and does not reach the caller. The fixture swaps the
// application's display for one that records into a list, so the guarded tests open no box and can
// read back what would have been shown. The last test leaves the display alone and inspects the
// real message box from inside its modal loop.
struct Shown {
  std::string caption;
  std::string text;
};

class GuardedHandlers : public testing::Test {
 protected:
  GuardedHandlers() {
    Application->SetExceptionDisplay([this](const std::string& caption, const std::string& text) {
      shown_.push_back({caption, text});
    });
  }
  // The recording lambda holds this fixture's address, so it has to be taken out before shown_ is
  // destroyed; Application outlives the fixture.
  ~GuardedHandlers() override { Application->SetExceptionDisplay({}); }

  std::vector<Shown> shown_;
};

TEST_F(GuardedHandlers, AnExceptionLeavingAHandlerIsShownWithTheTitleAndStopsThere) {
  bool after = false;
  RunGuarded([&] {
    throw EConvertError("'x' is not a valid integer value");
    after = true;
  });
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, Application->Title());
  EXPECT_EQ(shown_[0].text, "'x' is not a valid integer value.");
  EXPECT_FALSE(after);
}

TEST_F(GuardedHandlers, AnythingThatIsNotAnExceptionShowsAnEmptyBox) {
  // Neither type derives from Exception, so the text stays empty and "not ours" is not passed on,
  // yet the failure is still reported.
  RunGuarded([] { throw std::runtime_error("not ours"); });
  RunGuarded([] { throw 42; });
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].text, "");
  EXPECT_EQ(shown_[1].text, "");
}

TEST_F(GuardedHandlers, AButtonKeepsWorkingAfterItsHandlerFailed) {
  TButton button(nullptr);
  int clicks = 0;
  button.OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, &button);
    // Only the first click throws. Two clicks counted but one message recorded shows that the
    // failure neither disconnected the handler nor repeated itself.
    if (++clicks == 1) throw Exception("first click fails");
  };
  button.click();
  button.click();
  EXPECT_EQ(clicks, 2);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "first click fails.");
}

TEST_F(GuardedHandlers, AFailingOnShowIsShownAndTheWindowAppearsAllTheSame) {
  static constexpr FormLayout kLayout{
      .name = "Shown", .caption = "Shown", .width = 120, .height = 60, .clientSized = true};
  TForm form(Application, kLayout);
  form.OnShow = [](TObject*) { throw Exception("show failed"); };
  form.Show();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "show failed.");
  form.Show();  // already shown: OnShow does not run again
  EXPECT_EQ(shown_.size(), 1u);
}

// The real box: error icon, the title as caption, the text with its period, one OK button.
TEST(ErrorBox, IsAModalErrorBoxWithOneOkButton) {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool modal = false;
  // Has to be queued before ShowException, which blocks until the box is closed. The zero timer
  // fires inside the box's own event loop, copies out what the checks need while the box exists,
  // and then clicks OK so that the call returns.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    modal = box->windowModality() == Qt::ApplicationModal;
    box->button(QMessageBox::Ok)->click();
  });
  Application->ShowException(Exception("장치를 열 수 없습니다"));
  EXPECT_EQ(caption.toStdString(), Application->Title());
  EXPECT_EQ(text.toStdString(), "장치를 열 수 없습니다.");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(modal);
}

}  // namespace
