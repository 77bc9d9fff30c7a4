// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

// A widget as assistive tools see it when it has a role of its own or children hidden from
// them (see Accessibility.h): Qt's generic widget interface with that role, listing only the
// children that are not hidden. A group box keeps its title as its name.
class AccessibleWidget : public QAccessibleWidget {
 public:
  explicit AccessibleWidget(QWidget* widget);

  QAccessible::Role role() const override;
  QString text(QAccessible::Text t) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

 private:
  // The child widgets the tools may see, in Qt's order.
  QList<QAccessibleInterface*> VisibleChildren() const;
};
