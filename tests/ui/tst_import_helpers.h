#pragma once

// Helpers of the import window tests: the list's rows, and running checks inside the
// modal window once it is open.

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "import_window.h"

inline QStringList ListRows(const ImportWindow& w) {
  QStringList rows;
  const QAbstractItemModel* model = w.fixtures->model();
  for (int r = 0; r < model->rowCount(); ++r) rows << model->index(r, 0).data().toString();
  return rows;
}

// Runs body on the import window once it is the active modal window, from inside its
// own event loop; the caller then starts what opens it.
inline void WhenImportWindowOpens(const std::function<void(ImportWindow&)>& body, bool* ran) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, body, ran]() {
    auto* w = qobject_cast<ImportWindow*>(QApplication::activeModalWidget());
    if (w == nullptr) return;
    timer->stop();
    timer->deleteLater();
    w->activateWindow();
    body(*w);
    *ran = true;
    // A failed check returns early: close the window so the test goes on to report it.
    if (w->isVisible()) w->reject();
  });
  timer->start();
}
