// SPDX-License-Identifier: GPL-3.0-or-later
#include "TLabel.h"

#include <QPainter>

#include "Accessibility.h"

TLabel::TLabel(QWidget* parent) : TControl<QLabel>(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const std::string& caption) {
  const QString text = ToQString(caption);
  const bool unchanged = text == this->text();
  setText(text);  // a changed text renames the label, which Qt tells the tools of itself
  // A live label tells of the same text once more: a new result equal to the last is news too.
  if (live_ && unchanged) AnnounceTextChange(this);
}

void TLabel::paintEvent(QPaintEvent* event) {
  const QStringList lines = text().split(u'\n');
  const QFontMetrics metrics = fontMetrics();
  if (lines.size() < 2 || lines.size() * metrics.lineSpacing() <= height()) {
    QLabel::paintEvent(event);
    return;
  }
  const int step = std::max(1, static_cast<int>(height() / lines.size()));
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    painter.drawText(QPoint(0, static_cast<int>(i) * step + metrics.ascent()), lines[i]);
  }
}
