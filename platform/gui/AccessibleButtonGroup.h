// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>
#include <vector>

class AccessibleRegionButton;

// A widget shown to assistive tools as a group of push buttons, one per part of it (see
// ExposeAsButtons). Owns the buttons' interfaces; they go with it, which Qt does when the
// widget is destroyed.
class AccessibleButtonGroup : public QAccessibleWidget {
 public:
  explicit AccessibleButtonGroup(QWidget* widget);
  ~AccessibleButtonGroup() override;

  QAccessible::Role role() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  // Sends a state change (disabled) for each button whose availability differs from when it
  // was last sent, so that the tools need not ask every button again.
  void AnnounceAvailability();

 private:
  std::vector<AccessibleRegionButton*> buttons_;
  std::vector<bool> announced_disabled_;
  std::vector<QAccessible::Id> ids_;
};
