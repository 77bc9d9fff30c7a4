// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorText.h"

#include <QFileInfo>
#include <QString>

std::string WithClosingPeriod(const std::string& message) {
  if (message.empty()) return message;
  // Any byte of a multi-byte character is above '.', as is every lead byte.
  const auto last = static_cast<unsigned char>(message.back());
  return last > static_cast<unsigned char>('.') ? message + "." : message;
}

std::string TitleFromProgramPath(const std::string& path) {
  QString name = QFileInfo(QString::fromStdString(path)).fileName();
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return {};
  return (name.left(1) + name.mid(1).toLower()).toStdString();
}
