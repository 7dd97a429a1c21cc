// The program as the user meets it: module1's Main, the real splash window and its timer,
// then the editor, which is finally shown a full record. Started by bench_startup, which
// reads these figures (milliseconds) and the process's peak memory:
//   start-to-splash-paint-ms  from bench_startup's timestamp just before it started this
//                             process to the end of the splash's first paint
//   tick-to-editor-paint-ms   from the splash timer's tick to the end of the editor's
//                             first paint
//   peak-memory-shown-kib     peak resident memory up to the end of the editor's first
//                             paint (before any record is shown)
//   full-record-show-ms       from LoadRecordToForm of a 42-channel record to the end of
//                             the paint that shows it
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
  QApplication app(argc, argv);
  const int splashMilliseconds = argc >= 2 ? std::atoi(argv[1]) : kSplashMilliseconds;

  // The tick must find the editor already built, as it does with the real interval;
  // otherwise the tick-to-paint figure would leave out part of the build.
  bool built = false;
  bool builtBeforeTick = false;
  int64_t ticked = 0;
  SetStartupObserver([&](StartupStep step) {
    if (step == StartupStep::EditorBuilt) built = true;
    if (step == StartupStep::SplashTicked) {
      ticked = MonotonicNanoseconds();
      builtBeforeTick = built;
    }
  });

  PaintWatch watch;
  int64_t loading = 0;
  auto fullRecordShown = [&] {
    PrintMillisecondsSince("full-record-show-ms", loading);
    EndProgram();
  };
  auto editorPainted = [&] {
    PrintMillisecondsSince("tick-to-editor-paint-ms", ticked);
    PrintPeakMemory("peak-memory-shown-kib");
    Form1* editor = EditorWindow();
    FixtureDefinition full;
    ClearRecord(full);
    StoreSnapshotToRecord(FullFixture(), full);
    FixtureRecord = full;
    watch.Arm([editor] { return editor; }, fullRecordShown);
    loading = MonotonicNanoseconds();
    editor->LoadRecordToForm();
  };
  watch.Arm([] { return static_cast<QWidget*>(SplashWindow()); }, [&] {
    if (spawned >= 0) PrintMillisecondsSince("start-to-splash-paint-ms", spawned);
    watch.Arm([] { return static_cast<QWidget*>(EditorWindow()); }, editorPainted);
  });

  Main(splashMilliseconds);
  const int code = QApplication::exec();
  delete EditorWindow();
  if (!builtBeforeTick) {
    std::fprintf(stderr, "the splash ticked before the editor was built: lengthen SPLASH_MS\n");
    return 1;
  }
  return code;
}
