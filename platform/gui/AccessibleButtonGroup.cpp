// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleButtonGroup.h"

#include <QWidget>
#include <algorithm>

#include "Accessibility.h"
#include "AccessibleRegionButton.h"

// Gives a widget's parts to assistive tools as child buttons. The constructor makes one interface
// per entry in the widget's traits, so the entries must be stored before the group is made, as
// ExposeAsButtons does. Buttons, ids and last announced states share one index, and
// AnnounceAvailability relies on that to compare each button with its own earlier state.
AccessibleButtonGroup::AccessibleButtonGroup(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Grouping) {
  if (const AccessibleTraits* traits = AccessibleTraitsOf(widget)) {
    for (std::size_t i = 0; i < traits->buttons.size(); ++i) {
      auto* button = new AccessibleRegionButton(widget, this, i);
      // Registered so that the bridge can name it; freed here, not by Qt's cache.
      ids_.push_back(QAccessible::registerAccessibleInterface(button));
      buttons_.push_back(button);
      // The state at creation is the baseline, so the first AnnounceAvailability sends only what
      // changed since then.
      announced_disabled_.push_back(button->state().disabled);
    }
  }
}

AccessibleButtonGroup::~AccessibleButtonGroup() {
  // Deleting by id frees the button and its cache entry together; deleting through buttons_ as
  // well would free it twice.
  for (const QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
}

QAccessible::Role AccessibleButtonGroup::role() const {
  return QAccessible::Grouping;
}

int AccessibleButtonGroup::childCount() const {
  return static_cast<int>(buttons_.size());
}

QAccessibleInterface* AccessibleButtonGroup::child(int index) const {
  return index >= 0 && index < childCount() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

int AccessibleButtonGroup::indexOfChild(const QAccessibleInterface* child) const {
  const auto at = std::find(buttons_.begin(), buttons_.end(), child);
  return at == buttons_.end() ? -1 : static_cast<int>(at - buttons_.begin());
}

QAccessibleInterface* AccessibleButtonGroup::childAt(int x, int y) const {
  // Neighbouring parts may share their border; the later one wins, as it is drawn later.
  for (auto b = buttons_.rbegin(); b != buttons_.rend(); ++b) {
    if ((*b)->rect().contains(x, y)) return *b;
  }
  return nullptr;
}

void AccessibleButtonGroup::AnnounceAvailability() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const bool disabled = buttons_[i]->state().disabled;
    if (disabled == announced_disabled_[i]) continue;
    announced_disabled_[i] = disabled;
    QAccessible::State changed;
    // Marks which state bit changed, not its new value, so it is true also when a button becomes
    // available.
    changed.disabled = true;
    QAccessibleStateChangeEvent event(buttons_[i], changed);
    QAccessible::updateAccessibility(&event);
  }
}
