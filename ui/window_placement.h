#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

// Centres window on the screen's available area (the desktop without its panels). No
// screen, as while the platform starts up without one, leaves the window where it is.
inline void CentreOnScreen(QWidget* window, const QScreen* screen) {
  if (!screen) return;
  window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                          screen->availableGeometry()));
}

inline void CentreOnPrimaryScreen(QWidget* window) {
  CentreOnScreen(window, QGuiApplication::primaryScreen());
}
