// Composing, encoding and writing a full library file (42 channels, three macros) via
// WriteLibraryFile, against writing the same bytes with ReplaceFileContents alone. The
// ratio of the two means, measured in the same run, is printed last.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <variant>

#include "catalogue.h"
#include "full_fixture.h"
#include "library_writer.h"
#include "safe_write.h"

using namespace Qt::StringLiterals;

namespace {

void WriteLibrary(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"bench.r20"_s);
  const EditorSnapshot snapshot = FullFixture();
  for ([[maybe_unused]] auto _ : state) {
    if (WriteLibraryFile(path, snapshot)) {
      state.SkipWithError("WriteLibraryFile failed");
      break;
    }
  }
}

void WriteSameBytes(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"bench.r20"_s);
  const auto composed = ComposeLibraryText(FullFixture());
  if (!std::holds_alternative<QString>(composed)) {
    state.SkipWithError("the fixture does not compose");
    return;
  }
  const QByteArray bytes = EncodeLibraryText(std::get<QString>(composed));
  for ([[maybe_unused]] auto _ : state) {
    if (ReplaceFileContents(path, bytes)) {
      state.SkipWithError("ReplaceFileContents failed");
      break;
    }
  }
}

// Many short repetitions, interleaved (see main), so that a burst of load from other
// processes falls on both sides alike.
BENCHMARK(WriteLibrary)->Repetitions(30)->MinTime(0.05)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteSameBytes)->Repetitions(30)->MinTime(0.05)->Unit(benchmark::kMicrosecond);

// Keeps the mean real time per iteration of each benchmark as it is reported.
class MeanReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so a saved log stays plain text.
  MeanReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean" && !run.error_occurred)
        means[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> means;
};

}  // namespace

int main(int argc, char** argv) {
  // Interleave the repetitions of the two benchmarks unless told otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MeanReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto library = reporter.means.find("WriteLibrary");
  const auto baseline = reporter.means.find("WriteSameBytes");
  if (library == reporter.means.end() || baseline == reporter.means.end() ||
      baseline->second <= 0) {
    std::printf("library write ratio: not measured\n");
    return 1;
  }
  std::printf("library write ratio: %.2f (target <= 1.20)\n", library->second / baseline->second);
  benchmark::Shutdown();
  return 0;
}
