// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPixmap>

#include "GuiTypes.h"
#include "TControl.h"

// A picture shown unscaled from its top-left corner. With AutoSize the control takes the
// picture's size. Mouse positions handed to OnMouseMove count in the picture's own pixels.
// Without an OnMouseMove handler, movement over the image is left to the widgets below it.
// On a screen of more than one device pixel per pixel, a copy of the picture at twice the
// size, where there is one, is shown in its place at the same size in pixels.
class TImage : public TControl<QLabel> {
 public:
  explicit TImage(QWidget* parent);

  // Loads the picture from a resource path (":/…"), and its double from the same path with
  // "@2x" before the extension if that exists; throws Exception when either cannot be read.
  void LoadPicture(const std::string& resourcePath);
  void SetAutoSize(bool autoSize);

  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // Qt turns the second press of a quick pair into this event; it is a press like any other,
  // so two quick clicks are two clicks.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The double, loaded when first wanted; null when the picture has none.
  const QPixmap& Double();

  QString double_path_;  // the double not loaded yet
  QPixmap double_;       // device pixel ratio 2
  bool auto_size_ = false;
  bool pressed_ = false;
};
