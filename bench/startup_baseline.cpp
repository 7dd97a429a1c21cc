// An empty Qt main window of the editor's size, with a menu bar: shown, painted once,
// then the program quits. Prints the time from show() to the end of the first paint.
#include <QMainWindow>
#include <QMenuBar>

#include "first_paint.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu(u"FILE"_s);
  QWidget* client = new QWidget;
  client->setFixedSize(918, 630);
  window.setCentralWidget(client);

  QElapsedTimer sinceShow;
  FirstPaintWatch watch([&] { return static_cast<QWidget*>(&window); }, [&] {
    PrintMilliseconds("show-to-first-paint-ms", sinceShow);
    QCoreApplication::quit();
  });
  sinceShow.start();
  window.show();
  return QApplication::exec();
}
