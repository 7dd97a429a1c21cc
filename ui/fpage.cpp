#include "fpage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "accessibility.h"
#include "pictures.h"
#include "window_placement.h"

using namespace Qt::StringLiterals;

// splash.png's pixels in QImage::Format_RGB32, made when building (picture_pixels); they
// start on a page of their own, so that the splash can hand its pages back.
alignas(4096) extern const
    unsigned char kSplashPixels[fpage::kClientWidth * fpage::kClientHeight * 4];

namespace {

// The splash picture at the screens' ratio: at ratio 1 the built-in pixels, shown in
// place without a copy or a PNG to decode; above it the sharp PNG.
QImage SplashPicture() {
  if (QGuiApplication::instance() && qApp->devicePixelRatio() > 1.0)
    return Picture(u":/splash.png"_s).toImage();
  return QImage(kSplashPixels, fpage::kClientWidth, fpage::kClientHeight, fpage::kClientWidth * 4,
                QImage::Format_RGB32);
}

}  // namespace

fpage::fpage(std::function<void()> openEditor, int intervalMilliseconds)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Timer1(new QTimer(this)),
      openEditor_(std::move(openEditor)),
      picture_(SplashPicture()) {
  InstallAccessibilityFactory();
  setWindowTitle(u"logo"_s);
  setWindowIcon(QIcon());
  setFixedSize(kClientWidth, kClientHeight);
  // The picture is the background and covers every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Closing the splash after its tick hands over to the editor and must not end the
  // program on the way; closeEvent ends it when the user closes the splash earlier.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_DeleteOnClose);
  CentreOnPrimaryScreen(this);

  Timer1->setInterval(intervalMilliseconds);
  Timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may tick up to 5 % late
  Timer1->setSingleShot(false);            // a timer, not a one-shot: the tick handler stops it
  connect(Timer1, &QTimer::timeout, this, &fpage::Timer1_Timer);
  Form_Load();
}

fpage::~fpage() {
  // Pixels once read stay resident, though no window shows them any more; the kernel
  // reads them from the program file again should another splash need them. Only whole
  // pages of the never-written pixels are dropped.
  if (picture_.constBits() == kSplashPixels) {
    picture_ = QImage();
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) {
      const size_t whole = sizeof kSplashPixels / size_t(page) * size_t(page);
      ::madvise(const_cast<unsigned char*>(kSplashPixels), whole, MADV_DONTNEED);
    }
  }
}

void fpage::Form_Load() { Timer1->start(); }

void fpage::Timer1_Timer() {
  if (ticked_) return;
  ticked_ = true;
  if (tickObserver_) tickObserver_();
  Timer1->stop();
  // The editor opens only once the splash is destroyed (queued: destroyed is emitted
  // while the object is still being torn down), so the splash is gone before the
  // editor's load handler runs.
  if (openEditor_) {
    connect(
        this, &QObject::destroyed, QCoreApplication::instance(),
        [open = std::move(openEditor_)] { open(); }, Qt::QueuedConnection);
  }
  close();
}

void fpage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // At its natural size; smoothed only where a fractional screen ratio scales it.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(0, 0, picture_);
}

void fpage::closeEvent(QCloseEvent* event) {
  if (!ticked_) {
    // Closed by the user before the editor opened: no window is left, so the program
    // ends, as it does when its last window closes.
    Timer1->stop();
    openEditor_ = nullptr;
    QCoreApplication::quit();
  }
  event->accept();
}
