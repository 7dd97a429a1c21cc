#include <QApplication>
#include <QPointer>

#include "module1.h"
#include "session_end.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  SetUpApplication();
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
