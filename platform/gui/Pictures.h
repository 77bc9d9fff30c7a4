// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

// The program's pictures are BMP and PNG, which Qt reads itself. Asked to guess a format, Qt
// loads and asks every image plugin it has first (GIF, ICO, JPEG with its library, ...): a cost
// paid at every start-up for nothing. These read by the file's extension alone.

// The picture at path (a resource path ":/…"); a null image when it cannot be read as the
// format its extension names.
QImage ReadPicture(const QString& path);
// The size in the picture's header, without reading its pixels; invalid when unreadable.
QSize PictureSize(const QString& path);
// An icon of the one picture at path; a null icon when it cannot be read.
QIcon IconFromPicture(const QString& path);
