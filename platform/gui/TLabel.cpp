#include "TLabel.h"

TLabel::TLabel(QWidget* parent) : TControl<QLabel>(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::NoFocus);
}
