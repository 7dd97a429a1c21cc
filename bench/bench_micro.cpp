// Micro-benchmarks of the paths a technician waits on: converting texts, composing the
// library text of a full fixture, the record codec both ways, building and loading the
// editor, and showing a full record in it. Each runs 15 times; the median and the
// quartiles of those repetitions are printed, never the mean.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <variant>

#include "bench_stats.h"
#include "conversions.h"
#include "definition_file.h"
#include "form1.h"
#include "full_fixture.h"
#include "library_writer.h"

using namespace Qt::StringLiterals;

namespace {

double FirstQuartile(const std::vector<double>& values) { return bench::Quantile(values, 0.25); }
double ThirdQuartile(const std::vector<double>& values) { return bench::Quantile(values, 0.75); }

// Every benchmark: 15 repetitions, reported as median and quartiles.
#define VAREK_BENCHMARK(name)                  \
  BENCHMARK(name)                              \
      ->Repetitions(15)                        \
      ->ReportAggregatesOnly(true)             \
      ->ComputeStatistics("q1", FirstQuartile) \
      ->MinTime(0.1)                           \
      ->ComputeStatistics("q3", ThirdQuartile)

// Leaves out the aggregates that are not order statistics.
class OrderStatisticsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> kept;
    for (const Run& run : runs)
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median" ||
          run.aggregate_name == "q1" || run.aggregate_name == "q3")
        kept.push_back(run);
    ConsoleReporter::ReportRuns(kept);
  }
};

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
VAREK_BENCHMARK(TextToByteMix);

void ComposeFullLibrary(benchmark::State& state) {
  const EditorSnapshot snapshot = FullFixture();
  for ([[maybe_unused]] auto _ : state) {
    auto text = ComposeLibraryText(snapshot);
    benchmark::DoNotOptimize(text);
  }
}
VAREK_BENCHMARK(ComposeFullLibrary)->Unit(benchmark::kMicrosecond);

void EncodeFullRecord(benchmark::State& state) {
  const FixtureDefinition record = FullRecord();
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(EncodeRecord(record));
}
VAREK_BENCHMARK(EncodeFullRecord)->Unit(benchmark::kMicrosecond);

void DecodeFullRecord(benchmark::State& state) {
  const QByteArray bytes = EncodeRecord(FullRecord());
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(DecodeRecord(bytes));
}
VAREK_BENCHMARK(DecodeFullRecord)->Unit(benchmark::kMicrosecond);

void BuildAndLoadEditor(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    Form1 editor;
    editor.Form_Load();
    benchmark::DoNotOptimize(&editor);
  }
}
VAREK_BENCHMARK(BuildAndLoadEditor)->Unit(benchmark::kMillisecond);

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
VAREK_BENCHMARK(LoadFullRecordToForm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  OrderStatisticsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
