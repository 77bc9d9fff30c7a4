// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtGui/private/qguiapplication_p.h>
#include <gtest/gtest.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <utility>
#include <vector>

#include "KeyDraw.h"
#include "TButton.h"
#include "TEdit.h"
#include "TGroupBox.h"
#include "TLabel.h"
#include "WindowFixture.h"

namespace {

QAccessibleInterface* Of(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The names of the keyboard's buttons, a few from each octave and both ends.
struct KeyNameCase {
  int key;
  const char* name;
};
constexpr KeyNameCase kKeyNames[] = {
    {0, "도 C4"}, {1, "레 D4"}, {2, "미 E4"},  {3, "파 F4"},  {4, "솔 G4"},  {5, "라 A4"},
    {6, "시 B4"}, {7, "도 C5"}, {11, "솔 G5"}, {13, "시 B5"}, {14, "도 C6"},
};

class Accessibility : public WindowTest {
 protected:
  QAccessibleInterface* Keyboard() { return Of(Form1->Image1); }

  // Presses key's button as an assistive tool does, and lets the queued press run.
  void Press(int key) {
    QAccessibleInterface* button = Keyboard()->child(key);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    Application->ProcessMessages();
  }
};

TEST_F(Accessibility, ControlsAreNamedAndTheKeyboardIsAGroupOfFifteenButtons) {
  Form1->Show();  // hidden widgets have no place on the screen
  QAccessibleInterface* edit = Of(Form1->Edit_Roop);
  EXPECT_EQ(edit->text(QAccessible::Name).toStdString(), "노드수");
  bool labelled = false;
  for (const auto& [other, relation] : edit->relations(QAccessible::Label)) {
    labelled = labelled || other->object() == Form1->Label1;
  }
  EXPECT_TRUE(labelled) << "the edit box is not labelled by 노드수";

  QAccessibleInterface* keyboard = Keyboard();
  EXPECT_EQ(keyboard->role(), QAccessible::Grouping);
  ASSERT_EQ(keyboard->childCount(), 15);
  for (const KeyNameCase& c : kKeyNames) {
    QAccessibleInterface* key = keyboard->child(c.key);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->role(), QAccessible::Button);
    EXPECT_EQ(key->text(QAccessible::Name).toStdString(), c.name);
    EXPECT_EQ(key->parent(), keyboard);
    EXPECT_EQ(keyboard->indexOfChild(key), c.key);
    ASSERT_NE(key->actionInterface(), nullptr);
    EXPECT_EQ(key->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_TRUE(key->actionInterface()
                    ->keyBindingsForAction(QAccessibleActionInterface::pressAction())
                    .isEmpty());
    // Each button lies over its key in the picture.
    const QRect area = key->rect();
    const QPoint keyLeft = Form1->Image1->mapToGlobal(QPoint(25 * c.key, 0));
    EXPECT_EQ(area.left(), keyLeft.x()) << c.name;
    EXPECT_EQ(area.width(), 25) << c.name;
    EXPECT_EQ(keyboard->childAt(area.center().x(), area.center().y()), key) << c.name;
  }

  // The pointer is hidden; everything else in the group box is listed.
  QAccessibleInterface* group = Of(Form1->GroupBox1);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name).toStdString(), "절대음감");
  std::vector<QObject*> listed;
  for (int i = 0; i < group->childCount(); ++i) {
    QAccessibleInterface* child = group->child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(group->indexOfChild(child), i);
    listed.push_back(child->object());
  }
  EXPECT_EQ(std::count(listed.begin(), listed.end(), Form1->Image2), 0);
  EXPECT_EQ(listed.size(), Form1->GroupBox1->children().size() - 1);
  for (QObject* shown : std::initializer_list<QObject*>{Form1->Image1, Form1->Label2,
                                                        Form1->Edit_Roop, Form1->Button1}) {
    EXPECT_EQ(std::count(listed.begin(), listed.end(), shown), 1);
  }
  // Where the pointer lies over the keyboard, the tools find the key below it.
  const QPoint underPointer = Form1->Image2->mapToGlobal(QPoint(3, 3));
  QAccessibleInterface* found = group->childAt(underPointer.x(), underPointer.y());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->object(), Form1->Image1);

  // The intro window is an alert that carries its notice.
  QAccessibleInterface* intro = Of(Form2);
  EXPECT_EQ(intro->role(), QAccessible::AlertMessage);
  EXPECT_EQ(intro->text(QAccessible::Description).toStdString(), Form2->Label1->Caption());
  EXPECT_EQ(intro->text(QAccessible::Name).toStdString(), "Intro..");
}

TEST_F(Accessibility, PressingTheKeysAnswersAQuizAsClicksDo) {
  SeedKeyDraw(20261216u);
  Form1->Edit_Roop->SetText("3");
  Form1->Button1->click();
  ASSERT_EQ(Quiz.QuestionCount, 3);
  for (int i = 0; i < 3; ++i) {
    const int key = Quiz.Questions[i];
    const std::int64_t at = Now();
    Press(key);
    EXPECT_TRUE(HeardNote(at, NoteTable[key])) << "answer " << i;
    EXPECT_EQ(Form1->Image2->Left(), 25 * key + 9) << "the pointer stands over the key";
  }
  EXPECT_EQ(Form1->Label2->Caption(), "정답률은 100 입니다.");
  EXPECT_EQ(Quiz.AnswerCount, 0);
}

// While listen-to-all runs the mouse cannot move the pointer, so the keys cannot be pointed
// at: they are unavailable, and a press answers nothing and plays nothing.
TEST_F(Accessibility, WhileListeningToAllTheKeysAreUnavailableAndRefuseAPress) {
  Form1->Show();
  Form1->Edit_Roop->SetText("3");
  Form1->Button1->click();
  ASSERT_EQ(Quiz.QuestionCount, 3);
  Form1->Button3->click();
  ASSERT_EQ(Quiz.PlayAllActive, 1);
  audio_.Clock().RunFor(2000);  // the follower has put the pointer over key 1
  const int pointerLeft = Form1->Image2->Left();
  ASSERT_EQ(pointerLeft, 34);
  for (const int key : {0, 1, 9, 14}) {
    SCOPED_TRACE(key);
    QAccessibleInterface* button = Keyboard()->child(key);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->state().disabled);
    const std::int64_t at = Now();
    Press(key);
    EXPECT_EQ(Now(), at) << "no note was played";
    EXPECT_EQ(Quiz.AnswerCount, 0);
    EXPECT_EQ(Form1->Image2->Left(), pointerLeft);
  }
  EXPECT_TRUE(Form1->Mid_Play->Playing()) << "the recording goes on";

  Form1->Button3->click();
  ASSERT_EQ(Quiz.PlayAllActive, 0);
  EXPECT_FALSE(Keyboard()->child(9)->state().disabled);
  const std::int64_t at = Now();
  Press(9);
  // The recording that was switched off still fades out under the note's first frames.
  EXPECT_TRUE(HeardNote(at, NoteTable[9], /*overSound=*/true));
  EXPECT_EQ(Form1->Image2->Left(), 25 * 9 + 9);
  EXPECT_EQ(Quiz.AnswerCount, 1);
}

// What the tools were told of the keyboard's buttons: each state change as (key, disabled
// afterwards), in the order sent.
class StateChanges {
 public:
  explicit StateChanges(QAccessibleInterface* keyboard) {
    gKeyboard = keyboard;
    gSeen.clear();
    previous_ = QAccessible::installUpdateHandler(&Record);
    // Qt drops every event unless the platform says a tool listens; offscreen nobody does.
    Platform()->setActive(true);
  }
  ~StateChanges() {
    Platform()->setActive(false);
    QAccessible::installUpdateHandler(previous_);
    gKeyboard = nullptr;
  }
  StateChanges(const StateChanges&) = delete;
  StateChanges& operator=(const StateChanges&) = delete;

  // Takes what was sent so far.
  std::vector<std::pair<int, bool>> Take() { return std::exchange(gSeen, {}); }

 private:
  static QPlatformAccessibility* Platform() {
    return QGuiApplicationPrivate::platformIntegration()->accessibility();
  }
  static void Record(QAccessibleEvent* event) {
    if (event->type() != QAccessible::StateChanged) return;
    QAccessibleInterface* iface = event->accessibleInterface();
    if (!iface || iface->parent() != gKeyboard) return;
    // Only a change of `disabled` is one of availability.
    if (!static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().disabled) return;
    gSeen.emplace_back(gKeyboard->indexOfChild(iface), iface->state().disabled);
  }

  static inline QAccessibleInterface* gKeyboard = nullptr;
  static inline std::vector<std::pair<int, bool>> gSeen;
  QAccessible::UpdateHandler previous_ = nullptr;
};

std::vector<std::pair<int, bool>> EveryKey(bool disabled) {
  std::vector<std::pair<int, bool>> all;
  for (int key = 0; key < 15; ++key) all.emplace_back(key, disabled);
  return all;
}

// A screen reader learns that the keys became unavailable, and available again, without
// asking each one: once per key for each switch, however listen-to-all ends.
TEST_F(Accessibility, EachKeyAnnouncesItsAvailabilityWhenListeningToAllSwitches) {
  Form1->Show();
  StateChanges changes(Keyboard());
  Form1->Edit_Roop->SetText("2");
  Form1->Button1->click();
  MoveMouse(Form1->Image1, 30);
  Click(Form1->Image1);
  EXPECT_EQ(changes.Take(), (std::vector<std::pair<int, bool>>{}))
      << "a quiz and an answer leave the keys available";

  Form1->Button3->click();
  EXPECT_EQ(changes.Take(), EveryKey(true)) << "switched on";
  audio_.Clock().RunFor(2000);
  EXPECT_EQ(changes.Take(), (std::vector<std::pair<int, bool>>{})) << "nothing while it runs";
  Form1->Button3->click();
  EXPECT_EQ(changes.Take(), EveryKey(false)) << "switched off with the button";

  const std::int64_t again = Now();
  Form1->Button3->click();
  EXPECT_EQ(changes.Take(), EveryKey(true)) << "switched on again";
  while (Form1->Button3->Caption() != "전부듣기" && Now() - again < 25000) {
    audio_.Clock().RunFor(10);
  }
  EXPECT_EQ(changes.Take(), EveryKey(false)) << "ended by itself after the top key";
}

// A press is carried out from the event loop; if listen-to-all has started by then, it is
// refused all the same.
TEST_F(Accessibility, APressQueuedBeforeListeningToAllStartsIsRefused) {
  Form1->Show();
  Form1->Edit_Roop->SetText("1");
  Form1->Button1->click();
  QAccessibleInterface* button = Keyboard()->child(9);
  ASSERT_NE(button, nullptr);
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  Form1->Button3->click();
  const std::int64_t at = Now();
  Application->ProcessMessages();
  EXPECT_EQ(Now(), at) << "no note was played";
  EXPECT_EQ(Quiz.AnswerCount, 0);
  EXPECT_EQ(Form1->Image2->Left(), 8);
}

}  // namespace
