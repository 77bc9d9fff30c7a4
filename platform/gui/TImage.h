#pragma once

#include <QLabel>

#include "GuiTypes.h"
#include "TControl.h"

// A picture shown unscaled from its top-left corner. With AutoSize the control takes the
// picture's size. Mouse positions handed to OnMouseMove count in the picture's own pixels.
// Without an OnMouseMove handler, movement over the image is left to the widgets below it.
class TImage : public TControl<QLabel> {
 public:
  explicit TImage(QWidget* parent);

  // Loads the picture from a resource path (":/…"); throws Exception when it cannot be read.
  void LoadPicture(const std::string& resourcePath);
  void SetAutoSize(bool autoSize);

  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool auto_size_ = false;
  bool pressed_ = false;
};
