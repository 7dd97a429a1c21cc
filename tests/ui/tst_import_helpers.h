#pragma once

// Helpers of the import window tests: the list's rows, and running checks inside the
// modal window once it is open.

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

#include "common_dialog.h"
#include "fixture_record.h"
#include "form1.h"
#include "import_window.h"
#include "message_box.h"
#include "test_support.h"

// What an import window test catches of the editor's surroundings: the warnings shown,
// the file dialogs asked for and the name each one answers. Install() in init() also
// starts from a clear record and the window's own fixture folders; Remove() in cleanup().
// The home folder is the test program's temporary one (HOME and the XDG folders).
struct ImportTestHooks {
  QDir home = QDir::home();
  QStringList messages;
  QList<CommonDialog::Request> requests;
  std::optional<QString> answer;

  void Install() {
    messages.clear();
    requests.clear();
    answer.reset();
    FixtureRecord = FixtureDefinition{};
    ChannelCount = 0;
    SetFixtureFolders({});
    SetWarningMessageHook([this](QWidget*, const QString& text) { messages << text; });
    CommonDialog::SetHook([this](const CommonDialog::Request& r) -> std::optional<QString> {
      requests << r;
      return answer;
    });
  }
  static void Remove() {
    SetWarningMessageHook({});
    SetSaveQuestionHook({});
    CommonDialog::SetHook({});
    SetFixtureFolders({});
  }
};

// Waits until the window has walked its folders (the file names are in the list).
inline bool WaitListed(const ImportWindow& w) {
  return QTest::qWaitFor([&w]() { return w.Listed(); }, 20000);
}

// Waits until the window has taken in the names read from the files.
inline bool WaitNamesRead(const ImportWindow& w) {
  return QTest::qWaitFor([&w]() { return w.NamesRead(); }, 30000);
}

// Waits for a read the window started (a pick in the list, File...) to end.
inline bool WaitLoaded(const ImportWindow& w) {
  return QTest::qWaitFor([&w]() { return !w.Reading(); }, 20000);
}

// Reads path as the chosen fixture and waits for it: true when it was read.
inline bool LoadAndWait(ImportWindow& w, const QString& path) {
  QSignalSpy loaded(&w, &ImportWindow::fixtureLoaded);
  w.LoadFile(path);
  return loaded.wait(20000) && loaded.first().first().toBool();
}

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

// Makes the editor's library file through Make, the file dialog answering path, and
// checks that nothing was warned of and that the file holds golden's bytes.
inline void MakeAndCompare(Form1& form, ImportTestHooks& hooks, const QString& path,
                           const QString& golden) {
  hooks.answer = path;
  form.make_Click();
  QVERIFY2(hooks.messages.isEmpty(), qPrintable(hooks.messages.join(u'|')));
  COMPARE_BYTES(testsupport::ReadAll(path), testsupport::ReadAll(golden));
}
