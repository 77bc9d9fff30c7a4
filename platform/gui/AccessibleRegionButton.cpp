// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleRegionButton.h"

#include <QTimer>
#include <QWindow>

#include "Accessibility.h"
#include "EventGuard.h"

namespace {
// Presents one entry of a widget's traits as a push button. The object keeps only the widget, the
// group and an index, and Button() looks the entry up afresh on each use, so a destroyed widget or
// a shorter list yields empty answers. An entry without an availability test counts as available.
// A press is tested when the tool asks and again when the queued handler runs.
bool Available(const AccessibleButton& button) {
  return !button.available || button.available();
}
}  // namespace

AccessibleRegionButton::AccessibleRegionButton(QWidget* widget, QAccessibleInterface* group,
                                               std::size_t index)
    : widget_(widget), group_(group), index_(index) {}

// The result points into the stored traits, so it holds only until the buttons are replaced or the
// widget goes; use it at once and don't keep it.
const AccessibleButton* AccessibleRegionButton::Button() const {
  const AccessibleTraits* traits = widget_ ? AccessibleTraitsOf(widget_) : nullptr;
  return traits && index_ < traits->buttons.size() ? &traits->buttons[index_] : nullptr;
}

bool AccessibleRegionButton::isValid() const {
  return Button() != nullptr;
}

// With no object to name the button, events about it must carry the interface itself, as
// AnnounceAvailability does.
QObject* AccessibleRegionButton::object() const {
  return nullptr;
}

QWindow* AccessibleRegionButton::window() const {
  return widget_ ? widget_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* AccessibleRegionButton::childAt(int, int) const {
  return nullptr;
}

QAccessibleInterface* AccessibleRegionButton::parent() const {
  return group_;
}

QAccessibleInterface* AccessibleRegionButton::child(int) const {
  return nullptr;
}

int AccessibleRegionButton::childCount() const {
  return 0;
}

int AccessibleRegionButton::indexOfChild(const QAccessibleInterface*) const {
  return -1;
}

QString AccessibleRegionButton::text(QAccessible::Text t) const {
  const AccessibleButton* button = Button();
  return button && t == QAccessible::Name ? button->name : QString();
}

void AccessibleRegionButton::setText(QAccessible::Text, const QString&) {}

QRect AccessibleRegionButton::rect() const {
  const AccessibleButton* button = Button();
  if (!button) return {};
  // Screen coordinates: an area at (10, 5) in a widget whose corner is at (300, 200) gives (310,
  // 205), same size.
  return QRect(widget_->mapToGlobal(button->area.topLeft()), button->area.size());
}

QAccessible::Role AccessibleRegionButton::role() const {
  return QAccessible::Button;
}

QAccessible::State AccessibleRegionButton::state() const {
  QAccessible::State state;
  if (!widget_ || !widget_->isVisible()) state.invisible = true;
  if (widget_ && !widget_->isEnabled()) state.disabled = true;
  if (const AccessibleButton* button = Button(); button && !Available(*button)) {
    state.disabled = true;
  }
  return state;
}

void* AccessibleRegionButton::interface_cast(QAccessible::InterfaceType type) {
  // The cast matters: the action base lies at another address than the first base, and the caller
  // gets a bare void pointer.
  return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                              : nullptr;
}

QStringList AccessibleRegionButton::actionNames() const {
  return {pressAction()};
}

void AccessibleRegionButton::doAction(const QString& actionName) {
  const AccessibleButton* button = Button();
  if (actionName != pressAction() || !button || !button->press || !Available(*button)) return;
  // Queued, as a click is: the tool's call returns at once, and the handler runs from the
  // event loop, unless the widget is gone by then.
  QTimer::singleShot(0, widget_.data(), [pressed = *button] {
    // The entry is captured by copy, since the stored list may be replaced before the event loop
    // gets here.
    RunGuarded([&pressed] {
      if (Available(pressed)) pressed.press();
    });
  });
}

QStringList AccessibleRegionButton::keyBindingsForAction(const QString&) const {
  return {};
}
