// Composing a full library file (42 channels, three macros) apart from the disk:
// ComposeLibraryText and EncodeLibraryText of the snapshot, against a plain formatted
// write of the same lines into memory (each line through snprintf with its line end,
// from lines already known). The two results are checked byte for byte first, so both
// sides produce the same text. Alternating runs of many compositions each, timed by the
// thread's processor time: composing waits on nothing, and on a shared machine the wall
// clock would mostly count the time other processes hold the processor.
// Usage: bench_library [RUNS]   (default 31)
#include <QByteArray>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "bench_stats.h"
#include "full_fixture.h"
#include "library_writer.h"

using bench::PrintRatio;
using bench::PrintValue;
using bench::ThreadSeconds;

namespace {

constexpr int kCompositionsPerRun = 400;

QByteArray Compose(const EditorSnapshot& snapshot) {
  const auto composed = ComposeLibraryText(snapshot);
  if (!std::holds_alternative<QString>(composed)) return {};
  return EncodeLibraryText(std::get<QString>(composed));
}

// The same lines written plainly: each line and its CR LF formatted into one buffer.
QByteArray PlainFormatted(const std::vector<std::string>& lines, size_t size) {
  QByteArray text(qsizetype(size + 1), Qt::Uninitialized);
  char* at = text.data();
  for (const std::string& line : lines)
    at += std::snprintf(at, size + 1 - size_t(at - text.data()), "%s\r\n", line.c_str());
  text.truncate(at - text.data());
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int runs = argc >= 2 ? std::atoi(argv[1]) : 31;
  if (runs < 1) return 2;
  const EditorSnapshot snapshot = FullFixture();
  const QByteArray composed = Compose(snapshot);
  if (composed.isEmpty() || !composed.endsWith("\r\n")) return 1;
  std::vector<std::string> lines;
  const QList<QByteArray> split = composed.chopped(2).split('\n');
  for (const QByteArray& line : split)
    lines.push_back(line.chopped(line.endsWith('\r') ? 1 : 0).toStdString());
  if (PlainFormatted(lines, size_t(composed.size())) != composed) {
    std::printf("library compose ratio: not measured, the plain lines differ\n");
    return 1;
  }

  std::vector<double> compose, plain;
  size_t sink = 0;
  const auto composeRun = [&] {
    compose.push_back(ThreadSeconds([&] {
                        for (int k = 0; k < kCompositionsPerRun; ++k)
                          sink += Compose(snapshot).size();
                      }) /
                      kCompositionsPerRun * 1e6);
  };
  const auto plainRun = [&] {
    plain.push_back(ThreadSeconds([&] {
                      for (int k = 0; k < kCompositionsPerRun; ++k)
                        sink += PlainFormatted(lines, size_t(composed.size())).size();
                    }) /
                    kCompositionsPerRun * 1e6);
  };
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      composeRun(), plainRun();
    } else {
      plainRun(), composeRun();
    }
  }
  if (sink != size_t(composed.size()) * 2 * kCompositionsPerRun * size_t(runs)) return 1;
  std::printf("  %zu lines, %lld bytes\n", lines.size(), static_cast<long long>(composed.size()));
  PrintValue("  written plainly", plain, "us", "", 2);
  PrintValue("library compose", compose, "us",
             "no target; composing and encoding a 42-channel file", 1);
  PrintRatio("library compose ratio", compose, plain,
             "target <= 1.20; against a plain formatted write of the same lines");
  return 0;
}
