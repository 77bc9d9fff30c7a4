// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Exception.h"
#include "TApplication.h"
#include "TButton.h"
#include "TForm.h"
#include "TGroupBox.h"
#include "TImage.h"
#include "TLabel.h"
#include "TMediaPlayer.h"
#include "TTimer.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Builds forms from tables of component entries and checks where the controls end up, how a bad
// parent name is reported, and how lookup by name and type behaves. Entries are made in table
// order, so a parent must come before its children. The tests share one small form layout that
// only views the caller's table, which therefore has to stay alive while the form is built from
// it. The last test covers a form whose own constructor throws while the application is creating
// it.
FormLayout LayoutOf(std::span<const ComponentLayout> components) {
  return FormLayout{
      .name = "TestForm", .caption = "test", .width = 200, .height = 100, .components = components};
}

TEST(FormLayout, EachControlLandsInTheParentItNames) {
  // An empty parent name means the form itself, as for Outer; Inner names Box, which stands
  // earlier in the table. The player and the timer are listed like the controls and found by name
  // too.
  const ComponentLayout components[] = {
      {"Player", ComponentKind::kMediaPlayer, "", 0, 0, 10, 10},
      {"Box", ComponentKind::kGroupBox, "", 0, 0, 100, 50, "box"},
      {"Inner", ComponentKind::kLabel, "Box", 5, 5, 20, 10, "inner"},
      {"Outer", ComponentKind::kButton, "", 110, 5, 20, 10, "outer", 0},
      {"Ticker", ComponentKind::kTimer, "", 0, 0, 0, 0, "", -1, false, 0},
  };
  const TForm form(Application, LayoutOf(components));
  const auto* box = form.Component<TGroupBox>("Box");
  EXPECT_EQ(form.Component<TLabel>("Inner")->parentWidget(), box);
  EXPECT_EQ(form.Component<TButton>("Outer")->parentWidget(), &form);
  EXPECT_NE(form.Component<TTimer>("Ticker"), nullptr);
  EXPECT_NE(form.MediaPlayer("Player"), nullptr);
}

// A typo in a layout table is an error at construction that names the entry, never a control
// quietly put elsewhere or a null pointer later.
TEST(FormLayout, AParentThatIsNotAControlMadeBeforeRaisesNamingIt) {
  struct Case {
    const char* what;
    std::vector<ComponentLayout> components;
  };
  // Three ways for the parent "Bx" to fail: no entry has that name, its entry comes after the
  // child that needs it, or it names a timer, which is no widget and cannot hold a label.
  const Case cases[] = {
      {"unknown",
       {{"Box", ComponentKind::kGroupBox, "", 0, 0, 100, 50},
        {"Inner", ComponentKind::kLabel, "Bx", 5, 5, 20, 10}}},
      {"made later",
       {{"Inner", ComponentKind::kLabel, "Bx", 5, 5, 20, 10},
        {"Bx", ComponentKind::kGroupBox, "", 0, 0, 100, 50}}},
      {"not a control",
       {{"Bx", ComponentKind::kTimer, "", 0, 0, 0, 0},
        {"Inner", ComponentKind::kLabel, "Bx", 5, 5, 20, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The message must carry the form, the parent asked for and the entry that asked, so that the
    // faulty table row can be found from the text alone.
    EXPECT_THAT([&] { TForm form(Application, LayoutOf(c.components)); },
                ThrowsMessage<Exception>(
                    AllOf(HasSubstr("TestForm"), HasSubstr("parent Bx"), HasSubstr("Inner"))));
  }
}

TEST(FormLayout, AComponentAskedForThatIsNotThereRaisesNamingIt) {
  const ComponentLayout components[] = {
      {"Player", ComponentKind::kMediaPlayer, "", 0, 0, 10, 10},
      {"Label1", ComponentKind::kLabel, "", 5, 5, 20, 10},
      {"Image1", ComponentKind::kImage, "", 5, 20, 20, 10},
      {"Timer1", ComponentKind::kTimer, "", 0, 0, 0, 0, "", -1, false, 0},
  };
  const TForm form(Application, LayoutOf(components));
  const auto noComponent = [](const std::string& name) {
    return ThrowsMessage<Exception>(
        AllOf(HasSubstr("TestForm"), HasSubstr("no component " + name)));
  };
  EXPECT_THAT([&] { form.Component<TLabel>("Label2"); }, noComponent("Label2"));
  // The right name of another class. TImage and TLabel are both QLabels to Qt, and TTimer a
  // bare QObject, so a lookup by Qt's class alone would hand back the wrong control.
  EXPECT_THAT([&] { form.Component<TButton>("Label1"); }, noComponent("Label1"));
  EXPECT_THAT([&] { form.Component<TImage>("Label1"); }, noComponent("Label1"));
  EXPECT_THAT([&] { form.Component<TLabel>("Image1"); }, noComponent("Image1"));
  EXPECT_THAT([&] { form.Component<TTimer>("Label1"); }, noComponent("Label1"));
  EXPECT_THAT([&] { form.Component<TLabel>("Timer1"); }, noComponent("Timer1"));
  // FindComponent answers a wrong type or an unknown name with null, where Component raises for
  // the same request.
  EXPECT_EQ(form.FindComponent<TImage>("Label1"), nullptr);
  EXPECT_NE(form.FindComponent<TImage>("Image1"), nullptr);
  EXPECT_THAT([&] { form.MediaPlayer("Label1"); }, noComponent("Label1"));
  // Names are matched with their case: the entry is "Player".
  EXPECT_THAT([&] { form.MediaPlayer("player"); }, noComponent("player"));
  EXPECT_EQ(form.FindComponent<TLabel>("Label2"), nullptr);
}

// A form whose constructor fails after its base was built.
class FailingForm : public TForm {
 public:
  explicit FailingForm(TApplication* owner) : TForm(owner, LayoutOf({})) {
    // By now the TForm base is complete, so its destructor runs as the exception leaves, though
    // FailingForm's own does not.
    throw EResNotFound("Resource X not found");
  }
};

TEST(CreateForm, AFailingConstructorLeavesTheReferenceNullAndNothingAdopted) {
  FailingForm* form = nullptr;
  // Compared with its earlier value rather than with null, so the check holds whether or not a
  // main form already exists.
  TForm* mainBefore = Application->MainForm();
  EXPECT_THAT([&] { Application->CreateForm(form); },
              ThrowsMessage<EResNotFound>("Resource X not found"));
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(Application->MainForm(), mainBefore);
}

}  // namespace
