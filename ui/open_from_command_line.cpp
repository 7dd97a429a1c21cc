/*
 * Opens a file named on the command line in the editor, picking by SourceKindOf between the
 * definition opener and the import window, and warns about any other kind. In report mode it first
 * replaces the warning box with a hook that prints, and starts a timer that answers the modal
 * import window. It then opens the file, removes both, prints the editor's state and asks the
 * event loop to end.
 */
#include "open_from_command_line.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "catalogue.h"
#include "conversions.h"
#include "fixture_source.h"
#include "form1.h"
#include "import_window.h"
#include "message_box.h"

using namespace Qt::StringLiterals;

namespace {

void Open(Form1* editor, const QString& path) {
  switch (SourceKindOf(path)) {
    case SourceKind::Definition:
      editor->OpenDefinitionFile(path);
      return;
    case SourceKind::Imported:
      editor->importFixture_Click(path);
      return;
    case SourceKind::Unknown:
      break;
  }
  // Only the Unknown kind reaches here, since every other case returns; the path is shown with the
  // platform's separators.
  ShowWarningMessage(editor, u"无法打开文件 %1\r\n%2"_s.arg(QDir::toNativeSeparators(path),
                                                            UnknownSourceText()));
}

void Say(const QString& line) {
  QTextStream out(stdout);
  out << line << u'\n' << Qt::flush;
}

// While the import window is open: once its file is read, what it shows, then Apply
// (or Cancel when it cannot apply).
void WatchImportWindow(QObject* owner) {
  // Polls every 10 ms for the modal import window; the timer is a child of owner, so deleting
  // owner also stops and deletes it.
  auto* timer = new QTimer(owner);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer]() {
    auto* window = qobject_cast<ImportWindow*>(QApplication::activeModalWidget());
    // Nothing is done while no import window is modal or while it is still reading its file, so
    // the modes are listed only once they are complete.
    if (window == nullptr || window->Reading()) return;
    timer->stop();
    Say(u"import: %1"_s.arg(window->windowTitle()));
    for (int r = 0; r < window->modes->count(); ++r)
      Say(u"mode: %1"_s.arg(window->modes->item(r)->text()));
    if (window->apply->isEnabled())
      window->apply->click();
    else
      window->reject();
  });
  timer->start();
}

// The editor as it stands: its title, name, channel count, MOVE or LED and each channel's
// attribute by its catalogue name.
void SayEditor(const Form1& editor) {
  const EditorSnapshot shown = editor.Snapshot();
  QStringList attributes;
  // The count is clamped to 0..kEditorChannels so that rows is never indexed past its end; an
  // attribute outside the catalogue prints as "-".
  for (int i = 0; i < std::clamp<int>(shown.channelCount, 0, kEditorChannels); ++i)
    attributes << (shown.rows[i].attribute >= 0 && shown.rows[i].attribute < kAttributeRows
                       ? FixedText(AttributeCatalogue.AttributeNames[shown.rows[i].attribute]).simplified()
                       : u"-"_s);
  Say(u"window: %1"_s.arg(editor.windowTitle()));
  Say(u"editor: name=%1 channels=%2 %3 attributes=%4"_s.arg(shown.name)
          .arg(shown.channelCount)
          .arg(shown.moveFixture ? u"MOVE"_s : u"LED"_s, attributes.join(u'|')));
}

}  // namespace

bool ReportOpenedRequested() { return qEnvironmentVariableIsSet("VAREKLIB_REPORT_OPENED"); }

void OpenFromCommandLine(Form1* editor, const QString& path) {
  if (editor == nullptr) return;
  if (!ReportOpenedRequested()) {
    Open(editor, path);
    return;
  }
  SetWarningMessageHook([](QWidget*, const QString& text) {
    Say(u"message: %1"_s.arg(QString(text).replace(u"\r\n"_s, u" "_s)));
  });
  auto* watcher = new QObject(editor);
  WatchImportWindow(watcher);
  Open(editor, path);
  // Deleting the watcher ends the polling even when no import window ever appeared.
  delete watcher;
  // The empty hook brings back the real warning box.
  SetWarningMessageHook({});
  SayEditor(*editor);
  QCoreApplication::exit(0);
}
