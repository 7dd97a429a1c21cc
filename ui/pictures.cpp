#include "pictures.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSize>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Reads a PNG of the resources with Qt's own PNG reader alone. Left to detect the format,
// QImageReader first asks every image-format plugin installed (GIF, ICO, JPEG, SVG ...)
// whether it reads PNG, loading each plugin and its libraries into the process.
QImage ReadPng(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

// The window icon's files, by edge length in pixels.
constexpr std::array<int, 6> kIconSizes = {16, 32, 48, 64, 128, 256};

QString IconFile(int size) { return size == 32 ? u":/icon.png"_s : u":/icon-%1.png"_s.arg(size); }

// The window icon, each size read from its file only when that size is asked for:
// QIcon::addFile would decode all six at once.
class WindowIconEngine final : public QIconEngine {
 public:
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const int size : kIconSizes) sizes.append(QSize(size, size));
    return sizes;
  }

  // As Qt's own engine does for files added by size: the file of the size asked for,
  // else the smallest larger one, else the largest, drawn for mode and state by Qt.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    int chosen = kIconSizes.back();
    for (const int edge : kIconSizes) {
      if (edge >= size.width() && edge >= size.height()) {
        chosen = edge;
        break;
      }
    }
    QImage image = ReadPng(IconFile(chosen));
    if (mode == QIcon::Normal && image.size() == size) {
      // A file's own size, as Qt on X asks for each to hand the window manager: the
      // decoded pixels as they are. Through QIcon they would be converted to
      // premultiplied alpha (which Qt's X code converts back) and then stay in
      // QPixmapCache, all six sizes (350 KiB), once the window manager has its copy.
      return QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
    }
    QIcon one;
    one.addPixmap(QPixmap::fromImage(std::move(image)));
    return one.pixmap(size, mode, state);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device()->devicePixelRatio();
    QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    drawn.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect.topLeft(), drawn);
  }

  QIconEngine* clone() const override { return new WindowIconEngine; }
  QString key() const override { return u"VarekWindowIcon"_s; }
};

}  // namespace

QPixmap Picture(const QString& path) {
  // Read through QImage: QPixmap's own file loading also keeps a copy in QPixmapCache,
  // which would hold the splash picture in memory long after the splash has gone.
  // The highest ratio of any screen: a window may move to that screen at any time, and
  // a 2x picture drawn at ratio 1 loses nothing that the 1x one has.
  if (QGuiApplication::instance() && qApp->devicePixelRatio() > 1.0) {
    const qsizetype dot = path.lastIndexOf(u'.');
    QPixmap sharp = QPixmap::fromImage(ReadPng(path.left(dot) + u"@2x"_s + path.mid(dot)));
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2.0);
      return sharp;
    }
  }
  return QPixmap::fromImage(ReadPng(path));
}

QIcon WindowIcon() { return QIcon(new WindowIconEngine); }
