// Start-up as the user feels it, against an empty Qt main window, side by side in one run.
// Each run starts, one after the other, the real program through its splash
// (bench_startup_program) and two empty windows (bench_startup_empty: the editor's size,
// and the splash's size), each as a fresh process. Just before starting a process this
// program reads the monotonic clock and hands the reading to the child, which measures
// from it; the child's peak resident memory comes from wait4 once it has ended.
// The peak memory compared is each process's own reading at the end of its first paint
// (the program: the editor's), before the full record; the whole-process peaks are shown
// beside it. Prints the medians, then one ratio per line.
// Usage: bench_startup BIN_DIR RUNS SPLASH_MS
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Figures = std::map<std::string, double>;

constexpr char kSpawnVariable[] = "VAREK_BENCH_SPAWN_NS=";

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Runs program with args to its end; its "name value" lines and "peak-memory-kib".
std::optional<Figures> RunOnce(const std::string& program, const std::vector<std::string>& args) {
  // Qt's notices go to a scratch file, shown only when the child fails.
  FILE* errors = std::tmpfile();
  if (!errors) return std::nullopt;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    std::fclose(errors);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind(kSpawnVariable, 0) != 0) envStrings.emplace_back(*e);
  }
  envStrings.emplace_back();  // the timestamp, filled in last
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = pointers(argStrings);

  envStrings.back() = kSpawnVariable + std::to_string(MonotonicNanoseconds());
  std::vector<char*> envp = pointers(envStrings);
  pid_t pid = 0;
  const int spawnError =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);

  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  while (spawnError == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(got));
  close(pipeEnds[0]);
  if (spawnError != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::fclose(errors);
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed:\n", program.c_str());
    std::rewind(errors);
    while (std::fgets(buffer, sizeof buffer, errors)) std::fputs(buffer, stderr);
    std::fclose(errors);
    return std::nullopt;
  }
  std::fclose(errors);

  Figures figures;
  std::istringstream lines(output);
  std::string name;
  double value = 0;
  while (lines >> name >> value) figures[name] = value;
  figures["peak-memory-kib"] = static_cast<double>(usage.ru_maxrss);  // Linux: KiB
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BIN_DIR RUNS SPLASH_MS\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = std::atoi(argv[2]);
  if (runs < 1) {
    std::fprintf(stderr, "RUNS must be at least 1\n");
    return 2;
  }
  const std::string splashMs = argv[3];
  const std::string program = dir + "/bench_startup_program";
  const std::string empty = dir + "/bench_startup_empty";

  // name of a series -> one value per run
  std::map<std::string, std::vector<double>> series;
  auto keep = [&](const char* prefix, const std::optional<Figures>& figures) {
    if (!figures) return false;
    for (const auto& [name, value] : *figures) series[std::string(prefix) + name].push_back(value);
    return true;
  };
  for (int run = 0; run < runs; ++run) {
    if (!keep("program ", RunOnce(program, {splashMs})) ||
        !keep("editor-size ", RunOnce(empty, {})) ||
        !keep("splash-size ", RunOnce(empty, {"--splash"})))
      return 1;
  }
  auto median = [&](const std::string& name) {
    const auto found = series.find(name);
    if (found == series.end() || found->second.size() != static_cast<size_t>(runs)) {
      std::fprintf(stderr, "no figure %s\n", name.c_str());
      std::exit(1);
    }
    return Median(found->second);
  };

  const double splashPaint = median("program start-to-splash-paint-ms");
  const double splashBase = median("splash-size start-to-first-paint-ms");
  const double editorPaint = median("program tick-to-editor-paint-ms");
  const double editorBase = median("editor-size show-to-first-paint-ms");
  const double peak = median("program peak-memory-shown-kib");
  const double peakBase = median("editor-size peak-memory-shown-kib");
  const double wholePeak = median("program peak-memory-kib");
  const double wholePeakBase = median("editor-size peak-memory-kib");
  const double fullShow = median("program full-record-show-ms");
  const double repaintBase = median("editor-size repaint-ms");

  std::printf("medians of %d runs each (program | empty main window):\n", runs);
  std::printf("  process start to splash painted:  %8.2f ms | %8.2f ms (splash's size)\n",
              splashPaint, splashBase);
  std::printf("    of which to main() %.2f | %.2f ms, to show() %.2f | %.2f ms\n",
              median("program start-to-main-ms"), median("splash-size start-to-main-ms"),
              median("program start-to-show-ms"), median("splash-size start-to-show-ms"));
  std::printf("  splash tick to editor painted:    %8.2f ms | %8.2f ms show to paint\n",
              editorPaint, editorBase);
  std::printf("    of which tick to Form_Load %.2f ms, Form_Load %.2f ms\n",
              median("program tick-to-form-load-ms"), median("program form-load-ms"));
  std::printf("  peak memory, editor shown:        %8.0f KiB | %8.0f KiB\n", peak, peakBase);
  std::printf("  peak memory, whole process:       %8.0f KiB | %8.0f KiB (program: full record"
              " shown too)\n", wholePeak, wholePeakBase);
  std::printf("  full record shown, 42 rows:       %8.2f ms | %8.2f ms one repaint\n",
              fullShow, repaintBase);
  std::printf("splash paint ratio: %.2f (target <= 1.15)\n", splashPaint / splashBase);
  std::printf("editor paint ratio: %.2f (target <= 1.30)\n", editorPaint / editorBase);
  std::printf("peak memory ratio: %.2f (target <= 1.15)\n", peak / peakBase);
  std::printf("full record show ratio: %.2f (no target)\n", fullShow / repaintBase);
  return 0;
}
