// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>

// Position and size accessors shared by every windowed or graphic control, over a Qt widget.
// Left and Top count in the parent's client pixels.
template <class Widget>
class TControl : public Widget {
 public:
  using Widget::Widget;

  int Left() const { return this->x(); }
  void SetLeft(int left) { this->move(left, this->y()); }
  int Top() const { return this->y(); }
  void SetTop(int top) { this->move(this->x(), top); }
  int Width() const { return this->width(); }
  int Height() const { return this->height(); }
};

inline QString ToQString(const std::string& text) {
  return QString::fromStdString(text);
}
inline std::string ToStdString(const QString& text) {
  return text.toStdString();
}
