#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <unistd.h>

#include "command_line.h"
#include "import_window.h"
#include "module1.h"
#include "open_from_command_line.h"
#include "session_end.h"

namespace {

// Making and listing need no window: they run on a core application, with no display.
int RunWithoutWindow(int argc, char* argv[], const CommandLineRequest& request) {
  KeepFreedMemoryForCommands();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromUtf16(kApplicationName));
  std::vector<InstalledFixture> installed;
  if (request.action == CommandLineRequest::Action::List)
    installed = ListInstalledFixtures(FixtureFolders());
  QTextStream out(stdout);
  QTextStream err(stderr);
  return RunCommand(request, installed, {out, err, isatty(STDERR_FILENO) == 1});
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
  AskBeforeSessionEnds(app);
  const int code = QApplication::exec();

  // Windows still alive at the end (hidden by Exit, or a help window's editor) are
  // deleted before the application object goes.
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (!window->parentWidget()) windows.append(window);
  for (const QPointer<QWidget>& window : windows) delete window.data();
  return code;
}
