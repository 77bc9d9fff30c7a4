// SPDX-License-Identifier: GPL-3.0-or-later
#include "TResourceStream.h"

#include <QDir>
#include <QResource>
#include <QString>

#include "Exception.h"
#include "TExclusiveFile.h"

namespace {

// Finds a compiled-in resource by listing its type's folder and copies its bytes into the object,
// so later reads need no Qt call. A type without a folder ends as a resource not found.
QString FolderForType(int type) {
  return type == RT_RCDATA ? ":/rcdata" : QString();
}

}  // namespace

TResourceStream::TResourceStream(HINSTANCE /*instance*/, const std::string& name, int type) {
  const QString folder = FolderForType(type);
  const QString wanted = QString::fromStdString(name);
  QString path;
  if (!folder.isEmpty() && !wanted.isEmpty()) {
    for (const QString& entry : QDir(folder).entryList(QDir::Files)) {
      // The path takes the entry's own spelling, as the lookup below is case-sensitive.
      if (entry.compare(wanted, Qt::CaseInsensitive) == 0) path = folder + '/' + entry;
    }
  }
  const QResource resource(path);
  if (path.isEmpty() || !resource.isValid()) {
    throw EResNotFound("Resource " + name + " not found");
  }
  const QByteArray data = resource.uncompressedData();
  bytes_.assign(data.begin(), data.end());
}

void TResourceStream::SaveToFile(TExclusiveFile& file) const {
  file.Write(Data(), Size());
}
