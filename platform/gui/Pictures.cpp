// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pictures.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

namespace {
// Reads pictures through a reader bound to the lower-cased file extension, so that "a.PNG" is
// tried as png whatever its contents. Size queries and full reads share this setup; an icon is
// built from a full read.
void ReadByExtension(QImageReader& reader, const QString& path) {
  reader.setFileName(path);
  reader.setFormat(QFileInfo(path).suffix().toLower().toLatin1());
  reader.setAutoDetectImageFormat(false);
}
}  // namespace

QImage ReadPicture(const QString& path) {
  QImageReader reader;
  ReadByExtension(reader, path);
  return reader.read();
}

QSize PictureSize(const QString& path) {
  QImageReader reader;
  ReadByExtension(reader, path);
  return reader.size();
}

QIcon IconFromPicture(const QString& path) {
  const QImage picture = ReadPicture(path);
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
