#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

// Watches for the first paint of one window. A window paints its whole tree in one
// synchronous pass, so the zero-timer queued at its first paint event fires once that
// pass is over: that moment counts as the first paint.
class FirstPaintWatch : public QObject {
 public:
  // window() is asked for the watched window on every paint, since it may not exist yet.
  FirstPaintWatch(std::function<QWidget*()> window, std::function<void()> painted)
      : window_(std::move(window)), painted_(std::move(painted)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      QWidget* target = window_();
      if (target && static_cast<QWidget*>(watched)->window() == target) {
        seen_ = true;
        QTimer::singleShot(0, qApp, painted_);
      }
    }
    return false;
  }

 private:
  std::function<QWidget*()> window_;
  std::function<void()> painted_;
  bool seen_ = false;
};

inline void PrintMilliseconds(const char* what, const QElapsedTimer& timer) {
  std::printf("%s %.3f\n", what, static_cast<double>(timer.nsecsElapsed()) / 1e6);
}
