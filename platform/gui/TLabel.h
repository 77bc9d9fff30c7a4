#pragma once

#include <QLabel>

#include "TControl.h"

// A line (or lines) of text drawn from the top-left corner; takes no focus.
class TLabel : public TControl<QLabel> {
 public:
  explicit TLabel(QWidget* parent);

  std::string Caption() const { return ToStdString(text()); }
  void SetCaption(const std::string& caption) { setText(ToQString(caption)); }
};
