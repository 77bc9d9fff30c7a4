// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up yardstick: the least a Qt Widgets program with Korean text does before its first
// window is on screen. Same toolkit, platform plugin and fonts as eumgam, and a 100 ms timer as
// eumgam's intro window runs, nothing else.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare window"));
  window.resize(401, 201);
  QLabel label(QStringLiteral("절대음감 연습"), &window);
  label.move(16, 16);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [] {});
  tick.start(100);
  window.show();
  return QApplication::exec();
}
