// Micro-benchmarks of the paths a technician waits on: converting texts, composing the
// library text of a full fixture, the record codec both ways, building and loading the
// editor, and showing a full record in it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <variant>

#include "conversions.h"
#include "definition_file.h"
#include "form1.h"
#include "full_fixture.h"
#include "library_writer.h"

using namespace Qt::StringLiterals;

namespace {

FixtureDefinition FullRecord() {
  FixtureDefinition record;
  ClearRecord(record);
  StoreSnapshotToRecord(FullFixture(), record);
  return record;
}

void TextToByteMix(benchmark::State& state) {
  const QString texts[] = {u"255"_s, u" 12 "_s, u"2.5"_s, u"&HFF"_s, u"7kg"_s, u"1E3"_s, u""_s};
  for ([[maybe_unused]] auto _ : state) {
    for (const QString& text : texts) benchmark::DoNotOptimize(TextToByte(text));
  }
}
BENCHMARK(TextToByteMix);

void ComposeFullLibrary(benchmark::State& state) {
  const EditorSnapshot snapshot = FullFixture();
  for ([[maybe_unused]] auto _ : state) {
    auto text = ComposeLibraryText(snapshot);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(ComposeFullLibrary)->Unit(benchmark::kMicrosecond);

void EncodeFullRecord(benchmark::State& state) {
  const FixtureDefinition record = FullRecord();
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(EncodeRecord(record));
}
BENCHMARK(EncodeFullRecord)->Unit(benchmark::kMicrosecond);

void DecodeFullRecord(benchmark::State& state) {
  const QByteArray bytes = EncodeRecord(FullRecord());
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(DecodeRecord(bytes));
}
BENCHMARK(DecodeFullRecord)->Unit(benchmark::kMicrosecond);

void BuildAndLoadEditor(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    Form1 editor;
    editor.Form_Load();
    benchmark::DoNotOptimize(&editor);
  }
}
BENCHMARK(BuildAndLoadEditor)->Unit(benchmark::kMillisecond);

void LoadFullRecordToForm(benchmark::State& state) {
  Form1 editor;
  editor.Form_Load();
  const FixtureDefinition full = FullRecord();
  FixtureDefinition cleared;
  ClearRecord(cleared);
  for ([[maybe_unused]] auto _ : state) {
    // Alternate so that every row really changes each time.
    FixtureRecord = cleared;
    editor.LoadRecordToForm();
    FixtureRecord = full;
    editor.LoadRecordToForm();
  }
}
BENCHMARK(LoadFullRecordToForm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
