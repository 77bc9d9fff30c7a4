// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// How controls appear to assistive tools (screen readers) where their class alone does not
// say enough: each setting puts an interface of ours in place of Qt's for the widget
// concerned. Nothing here handles keys; the tools act through the interfaces' actions.
// Thread: the GUI thread.

// One part of a picture that assistive tools see as a push button.
struct AccessibleButton {
  QString name;
  QRect area;  // in the picture widget's own pixels
  // The Press action. Runs inside the event guard, once the call that asked for it has
  // returned, so that a long handler does not hold up the tool.
  std::function<void()> press;
  // Whether the button can be pressed now; empty: always. An unavailable button shows as
  // disabled, and a press is refused, also one asked for before it became unavailable.
  std::function<bool()> available = {};
};

// Leaves the widget out of its parent's children: the tools do not see it.
void HideFromAssistiveTools(QWidget* widget);
// Gives the widget a role other than its class's (a window as a dialog, say).
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);
// Shows the widget as a group of push buttons, one per part.
void ExposeAsButtons(QWidget* widget, std::vector<AccessibleButton> buttons);
// Tells the tools which of the widget's buttons (see ExposeAsButtons) became available or
// unavailable since the last call. Whoever changes what their `available` reads calls it.
void AnnounceAvailabilityChange(QWidget* widget);
// Tells the tools that the widget's text has changed, as a live region does, so that they
// read the new text out. Labels whose changes matter send it (see TLabel::SetLive).
void AnnounceTextChange(QWidget* widget);

// What has been set for a widget; read by the interfaces.
struct AccessibleTraits {
  bool hidden = false;
  std::optional<QAccessible::Role> role;
  std::vector<AccessibleButton> buttons;
};
// The widget's settings, or nullptr when none was made.
const AccessibleTraits* AccessibleTraitsOf(const QObject* object);
