// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleWidget.h"

#include <QGroupBox>
#include <QWidget>

#include "Accessibility.h"

// Answers assistive tools' queries about a widget by putting the traits found for its object ahead
// of Qt's own answers. The child queries all go through one filtered list, built anew on each
// call, so that counts, indexes and hit tests agree. Indexes therefore count visible children
// only: with the second of three hidden, child(1) is the third.
AccessibleWidget::AccessibleWidget(QWidget* widget) : QAccessibleWidget(widget) {}

QAccessible::Role AccessibleWidget::role() const {
  const AccessibleTraits* traits = AccessibleTraitsOf(object());
  if (traits && traits->role) return *traits->role;
  if (qobject_cast<const QGroupBox*>(object())) return QAccessible::Grouping;
  return QAccessibleWidget::role();
}

QString AccessibleWidget::text(QAccessible::Text t) const {
  if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
    if (const auto* group = qobject_cast<const QGroupBox*>(object())) return group->title();
  }
  return QAccessibleWidget::text(t);
}

QList<QAccessibleInterface*> AccessibleWidget::VisibleChildren() const {
  QList<QAccessibleInterface*> children;
  // The base class is named outright because the overrides below call this method: a virtual call
  // here would recurse without end.
  const int count = QAccessibleWidget::childCount();
  for (int i = 0; i < count; ++i) {
    QAccessibleInterface* c = QAccessibleWidget::child(i);
    if (!c) continue;
    const AccessibleTraits* traits = AccessibleTraitsOf(c->object());
    if (!traits || !traits->hidden) children.append(c);
  }
  return children;
}

int AccessibleWidget::childCount() const {
  return static_cast<int>(VisibleChildren().size());
}

QAccessibleInterface* AccessibleWidget::child(int index) const {
  const QList<QAccessibleInterface*> children = VisibleChildren();
  return index >= 0 && index < children.size() ? children[index] : nullptr;
}

int AccessibleWidget::indexOfChild(const QAccessibleInterface* child) const {
  // A hidden child gives -1, like a stranger; the cast only matches the list's element type.
  return static_cast<int>(VisibleChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
}

QAccessibleInterface* AccessibleWidget::childAt(int x, int y) const {
  // The topmost visible child at that point; a hidden one lets the ones below show through.
  const QList<QAccessibleInterface*> children = VisibleChildren();
  for (auto c = children.rbegin(); c != children.rend(); ++c) {
    if ((*c)->rect().contains(x, y)) return *c;
  }
  return nullptr;
}
