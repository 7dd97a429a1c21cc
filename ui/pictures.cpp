#include "pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QSize>

using namespace Qt::StringLiterals;

QPixmap Picture(const QString& path) {
  // Read through QImage: QPixmap's own file loading also keeps a copy in QPixmapCache,
  // which would hold the splash picture in memory long after the splash has gone.
  // The highest ratio of any screen: a window may move to that screen at any time, and
  // a 2x picture drawn at ratio 1 loses nothing that the 1x one has.
  if (QGuiApplication::instance() && qApp->devicePixelRatio() > 1.0) {
    const qsizetype dot = path.lastIndexOf(u'.');
    QPixmap sharp = QPixmap::fromImage(QImage(path.left(dot) + u"@2x"_s + path.mid(dot)));
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2.0);
      return sharp;
    }
  }
  return QPixmap::fromImage(QImage(path));
}

QIcon WindowIcon() {
  QIcon icon;
  for (const int size : {16, 48, 64, 128, 256})
    icon.addFile(u":/icon-%1.png"_s.arg(size), QSize(size, size));
  icon.addFile(u":/icon.png"_s, QSize(32, 32));
  return icon;
}
