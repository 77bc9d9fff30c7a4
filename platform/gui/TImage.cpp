// SPDX-License-Identifier: GPL-3.0-or-later
#include "TImage.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "EventGuard.h"
#include "Exception.h"
#include "Pictures.h"

namespace {
TShiftState ShiftStateOf(const QMouseEvent* event) {
  TShiftState state = 0;
  const auto mods = event->modifiers();
  if (mods & Qt::ShiftModifier) state |= static_cast<int>(TShiftStateFlag::ssShift);
  if (mods & Qt::AltModifier) state |= static_cast<int>(TShiftStateFlag::ssAlt);
  if (mods & Qt::ControlModifier) state |= static_cast<int>(TShiftStateFlag::ssCtrl);
  const auto buttons = event->buttons();
  if (buttons & Qt::LeftButton) state |= static_cast<int>(TShiftStateFlag::ssLeft);
  if (buttons & Qt::RightButton) state |= static_cast<int>(TShiftStateFlag::ssRight);
  if (buttons & Qt::MiddleButton) state |= static_cast<int>(TShiftStateFlag::ssMiddle);
  return state;
}
}  // namespace

TImage::TImage(QWidget* parent) : TControl<QLabel>(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

namespace {
// "dir/name.ext" -> "dir/name@2x.ext"
QString DoublePath(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  const qsizetype slash = path.lastIndexOf(u'/');
  const qsizetype at = dot > slash ? dot : path.size();
  return path.left(at) + QStringLiteral("@2x") + path.mid(at);
}
}  // namespace

void TImage::LoadPicture(const std::string& resourcePath) {
  const QImage image = ReadPicture(ToQString(resourcePath));
  if (image.isNull()) throw Exception("Cannot load picture " + resourcePath);
  const QPixmap picture = QPixmap::fromImage(image);
  // Most screens never show the double: only its header is read now, and its pixels on the
  // first paint that wants them.
  QString twicePath = DoublePath(ToQString(resourcePath));
  if (QFile::exists(twicePath)) {
    if (PictureSize(twicePath) != 2 * picture.size()) {
      throw Exception("Cannot load picture " + twicePath.toStdString() + " at twice the size of " +
                      resourcePath);
    }
  } else {
    twicePath.clear();
  }
  double_path_ = twicePath;
  double_ = QPixmap();
  setPixmap(picture);
  if (auto_size_) resize(picture.size());
}

const QPixmap& TImage::Double() {
  if (double_.isNull() && !double_path_.isEmpty()) {
    // A resource that read right at start-up and not now is shown at its single size.
    double_ = QPixmap::fromImage(ReadPicture(double_path_));
    if (!double_.isNull()) double_.setDevicePixelRatio(2);
    double_path_.clear();
  }
  return double_;
}

void TImage::SetAutoSize(bool autoSize) {
  auto_size_ = autoSize;
  if (auto_size_ && !pixmap().isNull()) resize(pixmap().size());
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  if (!OnMouseMove) {
    event->ignore();
    return;
  }
  const QPoint at = event->position().toPoint();
  const TShiftState shift = ShiftStateOf(event);
  RunGuarded([&] { OnMouseMove(this, shift, at.x(), at.y()); });
}

void TImage::mousePressEvent(QMouseEvent* event) {
  if (!OnClick || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  if (!OnClick || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // A click is a press and a release of the left button both on the picture.
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) RunGuarded([this] { OnClick(this); });
}

void TImage::paintEvent(QPaintEvent* event) {
  const qreal ratio = devicePixelRatioF();
  if (ratio <= 1 || Double().isNull()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // At a ratio of 2 the pixels map one to one. In between, the larger picture scaled down
  // blurs less than the smaller one scaled up.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, ratio != double_.devicePixelRatio());
  painter.drawPixmap(0, 0, double_);
}
