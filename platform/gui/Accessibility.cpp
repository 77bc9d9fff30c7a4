// SPDX-License-Identifier: GPL-3.0-or-later
#include "Accessibility.h"

#include <QWidget>
#include <unordered_map>

#include "AccessibleButtonGroup.h"
#include "AccessibleWidget.h"

namespace {
std::unordered_map<const QObject*, AccessibleTraits>& Registry() {
  static std::unordered_map<const QObject*, AccessibleTraits> traits;
  return traits;
}

// The id of the interface the tools now get for the widget (Qt makes one if there is none).
QAccessible::Id CurrentId(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface ? QAccessible::uniqueId(iface) : 0;
}

// Puts an Interface in place of Qt's own for the widget: Qt's cache hands it out from then on
// and frees it with the widget. (A factory would come too late: Qt asks its own first.)
template <class Interface>
void Use(QWidget* widget) {
  if (const QAccessible::Id id = CurrentId(widget)) {
    if (dynamic_cast<Interface*>(QAccessible::accessibleInterface(id))) return;
    QAccessible::deleteAccessibleInterface(id);
  }
  QAccessible::registerAccessibleInterface(new Interface(widget));
}

AccessibleTraits& TraitsFor(QWidget* widget) {
  auto [at, added] = Registry().try_emplace(widget);
  if (added) {
    QObject::connect(widget, &QObject::destroyed, [widget] { Registry().erase(widget); });
  }
  return at->second;
}
}  // namespace

const AccessibleTraits* AccessibleTraitsOf(const QObject* object) {
  const auto at = Registry().find(object);
  return at == Registry().end() ? nullptr : &at->second;
}

void HideFromAssistiveTools(QWidget* widget) {
  TraitsFor(widget).hidden = true;
  if (QWidget* parent = widget->parentWidget()) Use<AccessibleWidget>(parent);
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
  TraitsFor(widget).role = role;
  Use<AccessibleWidget>(widget);
}

void ExposeAsButtons(QWidget* widget, std::vector<AccessibleButton> buttons) {
  TraitsFor(widget).buttons = std::move(buttons);
  // Made anew, so that it holds one interface per button.
  if (const QAccessible::Id id = CurrentId(widget)) QAccessible::deleteAccessibleInterface(id);
  QAccessible::registerAccessibleInterface(new AccessibleButtonGroup(widget));
}

void AnnounceTextChange(QWidget* widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent changed(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

void AnnounceAvailabilityChange(QWidget* widget) {
  auto* group = dynamic_cast<AccessibleButtonGroup*>(QAccessible::queryAccessibleInterface(widget));
  if (group) group->AnnounceAvailability();
}
