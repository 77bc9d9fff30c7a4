// SPDX-License-Identifier: GPL-3.0-or-later
// Reads what the program shows from outside: grabs a part of the X screen and, to tell which
// text a label shows, compares it with the same label drawn here with the program's font
// setup, for each candidate text.
//
//   e2e_screen_probe grab X Y W H OUT.png
//   e2e_screen_probe read X Y W H OUT.png TEXT...
//
// "read" prints one line per candidate, "candidate I DIFFERING TOTAL", then "best I".

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QFont ProgramFont() {
  QFont font;
  font.setFamilies({"MS Sans Serif", "NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR"});
  font.setPixelSize(11);
  return font;
}

// A top-left aligned plain-text label on the window background, as in the main window.
QImage Render(const QString& text, QSize size) {
  QWidget window;
  window.setFont(ProgramFont());
  window.setAutoFillBackground(true);
  window.resize(size);
  QLabel label(&window);
  label.setGeometry(0, 0, size.width(), size.height());
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label.setTextFormat(Qt::PlainText);
  label.setText(text);
  return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int DifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      if (d > 32) ++differing;
    }
  }
  return differing;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 7 || (args[1] != "grab" && args[1] != "read")) {
    std::fprintf(stderr, "usage: %s grab|read X Y W H OUT.png [TEXT...]\n", argv[0]);
    return 2;
  }
  const QRect area(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 3;
  const QImage shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  if (shot.size() != area.size() || !shot.save(args[6])) {
    std::fprintf(stderr, "cannot grab or save %s\n", qPrintable(args[6]));
    return 4;
  }
  if (args[1] == "grab") return 0;

  int best = -1;
  int bestDiffering = 0;
  for (int i = 7; i < args.size(); ++i) {
    const int differing = DifferingPixels(shot, Render(args[i], area.size()));
    std::printf("candidate %d %d %d\n", i - 7, differing, area.width() * area.height());
    if (best < 0 || differing < bestDiffering) {
      best = i - 7;
      bestDiffering = differing;
    }
  }
  std::printf("best %d\n", best);
  return 0;
}
