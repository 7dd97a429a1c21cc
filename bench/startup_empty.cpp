// The baseline of bench_startup: an empty Qt main window, shown and painted, then the
// program quits. Prints (milliseconds unless named otherwise):
//   start-to-first-paint-ms  from bench_startup's timestamp just before it started this
//                            process to the end of the first paint
//   start-to-main-ms, start-to-show-ms  the first parts of that: to main(), to show()
//   show-to-first-paint-ms   from show() to the end of the first paint
//   peak-memory-shown-kib    peak resident memory up to the end of the first paint
//   rss-KIND-kib             what the resident memory is made of at that moment, by kind
//                            of mapping, when VAREK_BENCH_MEMORY_SPLIT is set
//   show-ns                  the monotonic clock at show(), in nanoseconds
//   peak-memory-kib          peak resident memory of the whole process (VmHWM)
// Usage: bench_startup_empty            the editor's size, with a menu bar
//        bench_startup_empty --splash   the splash window's size, no menu bar
#include <QMainWindow>
#include <QMenuBar>
#include <cstring>

#include "paint_watch.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
  const int64_t spawned = SpawnNanoseconds();
  if (spawned >= 0) KeepMillisecondsSince("start-to-main-ms", spawned);
  QApplication app(argc, argv);
  const bool splashSize = argc >= 2 && std::strcmp(argv[1], "--splash") == 0;

  QMainWindow window;
  auto* client = new QWidget;
  if (splashSize) {
    client->setFixedSize(725, 165);
  } else {
    window.menuBar()->addMenu(u"FILE"_s);
    client->setFixedSize(918, 630);
  }
  window.setCentralWidget(client);

  PaintWatch watch;
  int64_t shown = 0;
  watch.Arm([&] { return &window; },
            [&] {
              if (spawned >= 0) KeepMillisecondsSince("start-to-first-paint-ms", spawned);
              KeepMillisecondsSince("show-to-first-paint-ms", shown);
              KeepPeakMemory("peak-memory-shown-kib");
              KeepResidentSplit();
              // A moment for the frame to reach the X server before the window goes.
              QTimer::singleShot(50, qApp, &QCoreApplication::quit);
            });
  if (spawned >= 0) KeepMillisecondsSince("start-to-show-ms", spawned);
  shown = MonotonicNanoseconds();
  KeepFigure("show-ns", static_cast<double>(shown));
  window.show();
  const int code = QApplication::exec();
  KeepPeakMemory("peak-memory-kib");
  PrintFigures();
  return code;
}
