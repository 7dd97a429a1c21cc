// The program as the user meets it: the real main's set-up (SetUpApplication: Qt's
// texts in the user's language, the desktop names), module1's Main, the real splash
// window and its timer, then the editor, which is finally shown a full record. Started by
// bench_startup, which reads these figures (milliseconds) and the process's peak memory:
//   start-to-splash-paint-ms  from bench_startup's timestamp just before it started this
//                             process to the end of the splash's first paint
//   tick-to-editor-paint-ms   from the splash timer's tick to the end of the editor's
//                             first paint
//   peak-memory-shown-kib     peak resident memory up to the end of the editor's first
//                             paint (before any record is shown)
//   rss-KIND-kib              what the resident memory is made of at that moment, by kind
//                             of mapping, when VAREK_BENCH_MEMORY_SPLIT is set
//                             (KeepResidentSplit)
//   start-to-main-ms, start-to-show-ms  the first parts of that: to main(), and to the
//                             splash's show() (Qt and the splash set up, picture loaded)
//   tick-to-form-load-ms, form-load-ms  the first part of that, and Form_Load itself
//   plus-to-row-paint-ms      from a press of "+" (channel count 0 to 1, a moment after the
//                             editor's first paint) to the end of the paint that shows row 1
//   plus-ns                   the monotonic clock at that press, in nanoseconds
//   full-record-show-ms       from LoadRecordToForm of a 42-channel record to the end of
//                             the paint that shows it
//   tick-ns                   the monotonic clock at the tick, in nanoseconds
//   peak-memory-kib           peak resident memory of the whole process (VmHWM)
// With VAREK_BENCH_END_AT_FIRST_PAINT set it ends at the editor's first paint.
// Usage: bench_startup_program [SPLASH_MS]   (default: the real interval)
#include <cstdio>
#include <cstdlib>

#include "fixture_record.h"
#include "form1.h"
#include "full_fixture.h"
#include "module1.h"
#include "paint_watch.h"

int main(int argc, char* argv[]) {
  const int64_t spawned = SpawnNanoseconds();
  if (spawned >= 0) KeepMillisecondsSince("start-to-main-ms", spawned);
  QApplication app(argc, argv);
  SetUpApplication();
  const int splashMilliseconds = argc >= 2 ? std::atoi(argv[1]) : kSplashMilliseconds;

  // The tick must find the editor already built, as it does with the real interval;
  // otherwise the tick-to-paint figure would leave out part of the build.
  bool built = false;
  bool builtBeforeTick = false;
  int64_t ticked = 0;
  int64_t loading = 0;
  SetStartupObserver([&](StartupStep step) {
    switch (step) {
      case StartupStep::SplashShown:
        if (spawned >= 0) KeepMillisecondsSince("start-to-show-ms", spawned);
        break;
      case StartupStep::EditorBuilt:
        built = true;
        break;
      case StartupStep::SplashTicked:
        ticked = MonotonicNanoseconds();
        KeepFigure("tick-ns", static_cast<double>(ticked));
        builtBeforeTick = built;
        break;
      // Where the time after the tick goes.
      case StartupStep::EditorLoading:
        KeepMillisecondsSince("tick-to-form-load-ms", ticked);
        loading = MonotonicNanoseconds();
        break;
      case StartupStep::EditorLoaded:
        KeepMillisecondsSince("form-load-ms", loading);
        break;
      default:
        break;
    }
  });

  PaintWatch watch;
  const char* stage = "start";
  int64_t recordLoading = 0;
  auto fullRecordShown = [&] {
    stage = "full record shown";
    KeepMillisecondsSince("full-record-show-ms", recordLoading);
    // A moment for the frame to reach the X server before the window goes.
    QTimer::singleShot(50, qApp, &EndProgram);
  };
  auto showFullRecord = [&] {
    Form1* editor = EditorWindow();
    FixtureDefinition full;
    ClearRecord(full);
    StoreSnapshotToRecord(FullFixture(), full);
    FixtureRecord = full;
    watch.Arm([editor] { return editor; }, fullRecordShown);
    stage = "full record loading";
    recordLoading = MonotonicNanoseconds();
    editor->LoadRecordToForm();
  };
  int64_t plusPressed = 0;
  auto pressPlus = [&] {
    Form1* editor = EditorWindow();
    watch.Arm([editor] { return editor; },
              [&] {
                KeepMillisecondsSince("plus-to-row-paint-ms", plusPressed);
                // A moment for the row's frame to reach the X server before the next paint.
                QTimer::singleShot(50, qApp, showFullRecord);
              });
    stage = "\"+\" pressed";
    plusPressed = MonotonicNanoseconds();
    KeepFigure("plus-ns", static_cast<double>(plusPressed));
    editor->Command2[1]->click();
  };
  auto editorPainted = [&] {
    stage = "editor painted";
    KeepMillisecondsSince("tick-to-editor-paint-ms", ticked);
    KeepPeakMemory("peak-memory-shown-kib");
    KeepResidentSplit();
    // scripts/startup-order profiles the start alone.
    if (std::getenv("VAREK_BENCH_END_AT_FIRST_PAINT")) {
      PrintFigures();
      std::_Exit(0);
    }
    // The first frame reaches the X server before "+" is pressed, so that the server's
    // next report of a row's size is the row's.
    QTimer::singleShot(100, qApp, pressPlus);
  };
  watch.Arm([] { return static_cast<QWidget*>(SplashWindow()); },
            [&] {
              if (spawned >= 0) KeepMillisecondsSince("start-to-splash-paint-ms", spawned);
              watch.Arm([] { return static_cast<QWidget*>(EditorWindow()); }, editorPainted);
            });

  // A paint that never comes ends the run with its stage named, instead of leaving
  // bench_startup waiting for ever.
  QTimer::singleShot(60000, qApp, [&] {
    std::fprintf(stderr, "no end after 60 s; last step: %s\n", stage);
    QCoreApplication::exit(1);
  });
  Main(splashMilliseconds);
  const int code = QApplication::exec();
  delete EditorWindow();
  KeepPeakMemory("peak-memory-kib");
  PrintFigures();
  if (!builtBeforeTick) {
    std::fprintf(stderr, "the splash ticked before the editor was built: lengthen SPLASH_MS\n");
    return 1;
  }
  return code;
}
