#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <unistd.h>

#include "command_line.h"
#include "fixture_source.h"
#include "form1.h"
#include "import_window.h"
#include "message_box.h"
#include "module1.h"

using namespace Qt::StringLiterals;

namespace {

// Making and listing need no window: they run on a core application, with no display.
int RunWithoutWindow(int argc, char* argv[], const CommandLineRequest& request) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromUtf16(kApplicationName));
  std::vector<ListedFixture> installed;
  if (request.action == CommandLineRequest::Action::List) {
    for (const InstalledFixture& f : ListInstalledFixtures(FixtureFolders()))
      installed.push_back({f.path, f.maker, f.model, f.key});
  }
  QTextStream out(stdout);
  QTextStream err(stderr);
  return RunCommand(request, installed, {out, err, isatty(STDERR_FILENO) == 1});
}

// A file named on the command line, once the editor shows: a definition as Open opens it,
// fixture and library files in the import window.
void OpenFromCommandLine(Form1* editor, const QString& path) {
  if (editor == nullptr) return;
  if (SourceKindOf(path) == SourceKind::Unknown) {
    ShowWarningMessage(editor, u"无法打开文件 %1\r\n不认识的文件类型（可用 .set、.r20、.qxf、.gdtf）"_s.arg(
                                   QDir::toNativeSeparators(path)));
    return;
  }
  if (SourceKindOf(path) == SourceKind::Definition)
    editor->OpenDefinitionFile(path);
  else
    editor->importFixture_Click(path);
}

}  // namespace

int main(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLineRequest request = ParseCommandLine(arguments);
  if (request.action != CommandLineRequest::Action::Window)
    return RunWithoutWindow(argc, argv, request);

  QApplication app(argc, argv);
  SetUpApplication();
  if (!request.file.isEmpty()) {
    const QString file = request.file;
    SetStartupObserver([file](StartupStep step) {
      if (step != StartupStep::EditorShown) return;
      // After the start-up sequence has returned to the event loop.
      QTimer::singleShot(0, qApp, [file]() { OpenFromCommandLine(EditorWindow(), file); });
    });
  }
  Main();
  const int code = QApplication::exec();

  // Windows still alive at the end (hidden by Exit, or a help window's editor) are
  // deleted before the application object goes.
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (!window->parentWidget()) windows.append(window);
  for (const QPointer<QWidget>& window : windows) delete window.data();
  return code;
}
