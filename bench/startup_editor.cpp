// The editor's start path, quitting at its first paint.
//   (no argument)  the whole-process measure: catalogue, Form1 built and loaded, shown,
//                  painted once. Compared with bench_startup_baseline for wall time and
//                  peak memory.
//   --splash MS    the real start-up through the splash window with an MS-millisecond
//                  timer; prints the time from the timer's tick to the editor's first
//                  paint, compared with the baseline's show-to-first-paint.
#include <cstdlib>
#include <cstring>

#include "first_paint.h"
#include "fixture_record.h"
#include "form1.h"
#include "module1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const bool throughSplash = argc >= 3 && std::strcmp(argv[1], "--splash") == 0;

  if (!throughSplash) {
    ChannelCount = 0;
    Form1 editor;
    editor.Form_Load();
    FirstPaintWatch watch([&] { return static_cast<QWidget*>(&editor); },
                          [] { QCoreApplication::quit(); });
    editor.show();
    return QApplication::exec();
  }

  QElapsedTimer sinceTick;
  SetStartupObserver([&](StartupStep step) {
    if (step == StartupStep::SplashTicked) sinceTick.start();
  });
  FirstPaintWatch watch([] { return static_cast<QWidget*>(EditorWindow()); }, [&] {
    PrintMilliseconds("tick-to-first-paint-ms", sinceTick);
    EndProgram();
  });
  Main(std::atoi(argv[2]));
  return QApplication::exec();
}
