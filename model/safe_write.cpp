#include "safe_write.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool ReplaceFileContents(const QString& path, QByteArrayView bytes) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  if (info.isDir()) return false;

  if (info.exists() && !info.isFile()) {
    QFile device(path);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const bool written = device.write(bytes.data(), bytes.size()) == bytes.size();
    device.close();
    return written && device.error() == QFileDevice::NoError;
  }

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
