// Start-up as the user feels it, against an empty Qt main window, side by side in one run.
// Each run starts, one after the other, the real program through its splash
// (bench_startup_program: the real main's set-up, translations included) and two empty
// windows (bench_startup_empty: the editor's size with a menu bar, and the splash's
// size), each as a fresh process. Just before starting a process this program reads the
// monotonic clock and hands the reading to the child, which measures from it.
//
// On an X server (DISPLAY set; scripts/bench starts Xvfb) the paints are also taken as
// the server reports them: this program asks the DAMAGE extension for every change of the
// screen's contents and notes when each report arrives. A window's first paint is the
// first report, after its process started (or after the splash's tick, for the editor),
// of a rectangle at least the window's size: Qt puts a window's first frame on the screen
// in one image, and its windows have no background for the server to paint, so nothing
// of that size comes before it. Without a server the children's own readings stand
// alone (the end of the first paint inside the process).
//
// Peak memory is each process's VmHWM, read by the process itself: at the end of its
// first paint (the program: the editor's), and at its end. A few more runs of the
// program and the editor-size window, whose times are not used, also read what their
// resident memory is made of at the first paint (/proc/PID/smaps, by kind of mapping).
// Prints the parts as medians with quartiles, then one figure per line.
// Usage: bench_startup BIN_DIR RUNS SPLASH_MS
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

#include "bench_stats.h"

#ifdef VAREK_BENCH_XDAMAGE
#include <xcb/damage.h>
#include <xcb/xcb.h>
#endif

extern char** environ;

namespace {

using Figures = std::map<std::string, double>;

constexpr char kSpawnVariable[] = "VAREK_BENCH_SPAWN_NS=";

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A change of the screen as the X server reported it, and when the report arrived.
struct Damage {
  int64_t at = 0;
  int width = 0;
  int height = 0;
};

// The screen's damage reports, or nothing without an X server.
class DamageWatch {
 public:
  DamageWatch() {
#ifdef VAREK_BENCH_XDAMAGE
    if (!std::getenv("DISPLAY")) return;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return;
    }
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_damage_id);
    xcb_damage_query_version_reply_t* version =
        extension && extension->present
            ? xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1),
                                             nullptr)
            : nullptr;
    if (!version) {
      xcb_disconnect(connection);
      return;
    }
    free(version);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int k = 0; k < screenNumber; ++k) xcb_screen_next(&screens);
    // The root window with everything drawn inside it, each drawing reported.
    const xcb_damage_damage_t damage = xcb_generate_id(connection);
    xcb_damage_create(connection, damage, screens.data->root,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection);
    connection_ = connection;
    firstEvent_ = extension->first_event;
#endif
  }
  ~DamageWatch() {
#ifdef VAREK_BENCH_XDAMAGE
    if (connection_) xcb_disconnect(connection_);
#endif
  }

  bool active() const { return fd() >= 0; }
  int fd() const {
#ifdef VAREK_BENCH_XDAMAGE
    if (connection_) return xcb_get_file_descriptor(connection_);
#endif
    return -1;
  }

  // Takes the reports that have arrived.
  void Read(std::vector<Damage>& into) {
#ifdef VAREK_BENCH_XDAMAGE
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const int64_t now = MonotonicNanoseconds();
      if ((event->response_type & 0x7F) == firstEvent_ + XCB_DAMAGE_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        into.push_back({now, notify->area.width, notify->area.height});
      }
      free(event);
    }
#else
    (void)into;
#endif
  }

 private:
#ifdef VAREK_BENCH_XDAMAGE
  xcb_connection_t* connection_ = nullptr;
  uint8_t firstEvent_ = 0;
#endif
};

// Milliseconds from `since` to the first report at or after it of at least width x height.
std::optional<double> FirstPaint(const std::vector<Damage>& damages, double since, int width,
                                 int height) {
  for (const Damage& damage : damages)
    if (double(damage.at) >= since && damage.width >= width && damage.height >= height)
      return (double(damage.at) - since) / 1e6;
  return std::nullopt;
}

// Runs program with args to its end: its "name value" lines, and the damage reports
// that arrived meanwhile. "spawn-ns" is the reading just before the start.
std::optional<Figures> RunOnce(const std::string& program, const std::vector<std::string>& args,
                               DamageWatch& watch, std::vector<Damage>& damages) {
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

  damages.clear();
  if (watch.active()) watch.Read(damages);  // reports from before this start
  damages.clear();
  const int64_t spawned = MonotonicNanoseconds();
  envStrings.back() = kSpawnVariable + std::to_string(spawned);
  std::vector<char*> envp = pointers(envStrings);
  pid_t pid = 0;
  const int spawnError =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);

  std::string output;
  char buffer[4096];
  bool open = spawnError == 0;
  while (open) {
    pollfd fds[2] = {{pipeEnds[0], POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    if (poll(fds, watch.active() ? 2 : 1, -1) < 0) break;
    if (watch.active() && (fds[1].revents & POLLIN)) watch.Read(damages);
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
      if (got <= 0)
        open = false;
      else
        output.append(buffer, static_cast<size_t>(got));
    }
  }
  close(pipeEnds[0]);
  if (spawnError != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::fclose(errors);
    return std::nullopt;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
  figures["spawn-ns"] = double(spawned);
  return figures;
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
  DamageWatch watch;
  constexpr int kSplashWidth = 725, kSplashHeight = 165;  // the splash's client area
  constexpr int kEditorWidth = 918, kEditorHeight = 630;  // the editor's, menu bar apart
  // A row's attribute drop-down is 137 x 23, its ON box 18 high: the frame of a new row
  // comes as bands, the first 18 high.
  constexpr int kRowWidth = 137, kRowHeight = 18;

  // name of a series -> one value per run
  std::map<std::string, std::vector<double>> series;
  std::vector<Damage> damages;
  bool missing = false;
  auto run = [&](const char* prefix, const std::string& path,
                 const std::vector<std::string>& args) {
    const std::optional<Figures> figures = RunOnce(path, args, watch, damages);
    if (!figures) return false;
    for (const auto& [name, value] : *figures) series[std::string(prefix) + name].push_back(value);
    if (!watch.active() || std::string(prefix).rfind("split ", 0) == 0) return true;
    // The X server's view: the first frame of each window.
    const auto keep = [&](const char* name, const char* since, int width, int height) {
      const auto found = figures->find(since);
      const std::optional<double> ms = found == figures->end()
                                           ? std::nullopt
                                           : FirstPaint(damages, found->second, width, height);
      if (!ms) missing = true;
      series[std::string(prefix) + name].push_back(ms.value_or(0));
    };
    if (std::string(prefix) == "program ") {
      keep("x-start-to-splash-paint-ms", "spawn-ns", kSplashWidth, kSplashHeight);
      keep("x-tick-to-editor-paint-ms", "tick-ns", kEditorWidth, kEditorHeight);
      keep("x-plus-to-row-paint-ms", "plus-ns", kRowWidth, kRowHeight);
    } else if (std::string(prefix) == "editor-size ") {
      keep("x-show-to-first-paint-ms", "show-ns", kEditorWidth, kEditorHeight);
    } else {
      keep("x-start-to-first-paint-ms", "spawn-ns", kSplashWidth, kSplashHeight);
    }
    return true;
  };
  for (int k = 0; k < runs; ++k) {
    if (!run("program ", program, {splashMs}) || !run("editor-size ", empty, {}) ||
        !run("splash-size ", empty, {"--splash"}))
      return 1;
  }
  // What the peak is made of: runs of their own, in which each process also reads its
  // mappings at its first paint; their times are not used.
  const int splitRuns = std::min(runs, 3);
  setenv("VAREK_BENCH_MEMORY_SPLIT", "1", 1);
  for (int k = 0; k < splitRuns; ++k) {
    if (!run("split program ", program, {splashMs}) || !run("split editor-size ", empty, {}))
      return 1;
  }
  unsetenv("VAREK_BENCH_MEMORY_SPLIT");
  if (missing) {
    std::fprintf(stderr, "the X server reported no first frame of a window\n");
    return 1;
  }
  auto values = [&](const std::string& name) {
    const auto found = series.find(name);
    if (found == series.end() || found->second.size() != static_cast<size_t>(runs)) {
      std::fprintf(stderr, "no figure %s\n", name.c_str());
      std::exit(1);
    }
    return found->second;
  };
  auto detail = [&](const char* what, const std::string& a, const std::string& b,
                    const char* unit) {
    const bench::Spread x = bench::SpreadOf(values(a));
    const bench::Spread y = bench::SpreadOf(values(b));
    std::printf("  %-34s %9.2f %s (IQR %.2f..%.2f) | %9.2f %s (IQR %.2f..%.2f)\n", what, x.median,
                unit, x.q1, x.q3, y.median, unit, y.q1, y.q3);
  };

  std::printf("  %d alternating runs each, medians (program | empty main window)%s:\n", runs,
              watch.active() ? ", on the X server" : ", offscreen");
  detail("start to splash painted", "program start-to-splash-paint-ms",
         "splash-size start-to-first-paint-ms", "ms");
  detail("  of which to main()", "program start-to-main-ms", "splash-size start-to-main-ms", "ms");
  detail("  of which to show()", "program start-to-show-ms", "splash-size start-to-show-ms", "ms");
  detail("tick to editor painted", "program tick-to-editor-paint-ms",
         "editor-size show-to-first-paint-ms", "ms");
  std::printf("    tick to Form_Load %.2f ms, Form_Load %.2f ms\n",
              bench::SpreadOf(values("program tick-to-form-load-ms")).median,
              bench::SpreadOf(values("program form-load-ms")).median);
  detail("peak memory, editor shown", "program peak-memory-shown-kib",
         "editor-size peak-memory-shown-kib", "KiB");
  detail("peak memory, whole process", "program peak-memory-kib", "editor-size peak-memory-kib",
         "KiB");
  // Resident memory at the first paint by kind of mapping, with the program's excess.
  std::printf(
      "    resident at the first paint by kind, KiB (%d runs each, medians; /proc/PID/smaps):\n",
      splitRuns);
  const struct {
    const char* kind;
    const char* what;
  } kinds[] = {{"heap", "heap, stack, anonymous"},
               {"program", "the program's own file"},
               {"qt", "Qt libraries"},
               {"fonts", "font files"},
               {"other", "other libraries and files"}};
  double programTotal = 0, emptyTotal = 0;
  for (const auto& k : kinds) {
    const std::string name = std::string("rss-") + k.kind + "-kib";
    auto median = [&](const std::string& prefix) {
      const auto found = series.find(prefix + name);
      if (found == series.end() || found->second.size() != static_cast<size_t>(splitRuns)) {
        std::fprintf(stderr, "no figure %s%s\n", prefix.c_str(), name.c_str());
        std::exit(1);
      }
      return bench::SpreadOf(found->second).median;
    };
    const double x = median("split program ");
    const double y = median("split editor-size ");
    programTotal += x;
    emptyTotal += y;
    std::printf("      %-32s %9.0f | %9.0f  (%+.0f)\n", k.what, x, y, x - y);
  }
  std::printf("      %-32s %9.0f | %9.0f  (%+.0f)\n", "all", programTotal, emptyTotal,
              programTotal - emptyTotal);
  if (watch.active()) {
    detail("X: start to splash frame", "program x-start-to-splash-paint-ms",
           "splash-size x-start-to-first-paint-ms", "ms");
    detail("X: tick to editor frame", "program x-tick-to-editor-paint-ms",
           "editor-size x-show-to-first-paint-ms", "ms");
  }
  // The first "+" of a run: channel count 0 to 1, the first row shown.
  {
    const bench::Spread inside = bench::SpreadOf(values("program plus-to-row-paint-ms"));
    std::printf("    \"+\" to row 1 painted %.2f ms (IQR %.2f..%.2f)", inside.median, inside.q1,
                inside.q3);
    if (watch.active()) {
      const bench::Spread x = bench::SpreadOf(values("program x-plus-to-row-paint-ms"));
      std::printf(", to its frame on the X server %.2f ms (IQR %.2f..%.2f)", x.median, x.q1, x.q3);
    }
    std::printf("\n");
  }

  if (watch.active()) {
    bench::PrintRatio("splash paint ratio", values("program x-start-to-splash-paint-ms"),
                      values("splash-size x-start-to-first-paint-ms"),
                      "target <= 1.15; process start to the splash's first frame on the X server, "
                      "against an empty window of its size");
    bench::PrintRatio("editor paint ratio", values("program x-tick-to-editor-paint-ms"),
                      values("editor-size x-show-to-first-paint-ms"),
                      "target <= 1.30; splash tick to the editor's first frame on the X server, "
                      "against an empty main window's show() to its first frame");
  } else {
    bench::PrintRatio("splash paint ratio", values("program start-to-splash-paint-ms"),
                      values("splash-size start-to-first-paint-ms"),
                      "target <= 1.15; offscreen, to the end of the first paint");
    bench::PrintRatio("editor paint ratio", values("program tick-to-editor-paint-ms"),
                      values("editor-size show-to-first-paint-ms"),
                      "target <= 1.30; offscreen, to the end of the first paint");
  }
  bench::PrintRatio("peak memory ratio", values("program peak-memory-shown-kib"),
                    values("editor-size peak-memory-shown-kib"),
                    "target <= 1.10; VmHWM at the editor's first paint, against the empty main "
                    "window with a menu bar");
  bench::PrintValue(watch.active() ? "plus row frame" : "plus row paint",
                    values(watch.active() ? "program x-plus-to-row-paint-ms"
                                          : "program plus-to-row-paint-ms"),
                    "ms", "no target; the first \"+\" to channel 1's row on the screen", 2);
  bench::PrintValue("full record show", values("program full-record-show-ms"), "ms",
                    "no target; LoadRecordToForm of 42 channels to the end of its paint", 2);
  return 0;
}
