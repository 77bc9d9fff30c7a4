// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>
#include <cstddef>

// One push button of an AccessibleButtonGroup: a part of its widget with a name and a Press
// action. Has no object of its own; valid while the widget lives.
class AccessibleRegionButton : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  AccessibleRegionButton(QWidget* widget, QAccessibleInterface* group, std::size_t index);

  bool isValid() const override;
  QObject* object() const override;
  QWindow* window() const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text t, const QString& text) override;
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString& actionName) const override;

 private:
  const struct AccessibleButton* Button() const;

  QPointer<QWidget> widget_;
  QAccessibleInterface* group_;
  std::size_t index_;
};
