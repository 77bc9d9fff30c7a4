#pragma once

#include <QLabel>

#include "TControl.h"

// A line (or lines) of text drawn from the top-left corner; takes no focus.
class TLabel : public TControl<QLabel> {
 public:
  explicit TLabel(QWidget* parent);

  std::string Caption() const { return ToStdString(text()); }
  void SetCaption(const std::string& caption) { setText(ToQString(caption)); }

 protected:
  // Lines that would not fit at the face's own line spacing are drawn closer together, so
  // that a notice laid out for a compact face keeps all its lines with a taller fallback face.
  void paintEvent(QPaintEvent* event) override;
};
