#pragma once

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

// Nanoseconds on the system-wide monotonic clock, which every process reads alike.
inline int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The monotonic time bench_startup took just before it started this process, or -1
// when the program was started some other way.
inline int64_t SpawnNanoseconds() {
  const char* text = std::getenv("VAREK_BENCH_SPAWN_NS");
  return text ? std::strtoll(text, nullptr, 10) : -1;
}

// The figures bench_startup reads, "name value" a line. They are kept until the end and
// printed then, so that no write to bench_startup's pipe falls inside a measured span.
inline std::string& Figures() {
  static std::string figures;
  return figures;
}

inline void KeepFigure(const char* name, double value) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %.3f\n", name, value);
  Figures() += line;
}

// Milliseconds from `since` to now.
inline void KeepMillisecondsSince(const char* name, int64_t since) {
  KeepFigure(name, static_cast<double>(MonotonicNanoseconds() - since) / 1e6);
}

// Now on the monotonic clock, in nanoseconds, for bench_startup to set beside the X
// server's reports.
inline void KeepNow(const char* name) {
  KeepFigure(name, static_cast<double>(MonotonicNanoseconds()));
}

// The process's peak resident memory so far, in KiB: VmHWM, which starts afresh at exec.
// (getrusage's ru_maxrss would also hold the peak of the process that started this one,
// since Linux carries it across exec.)
inline void KeepPeakMemory(const char* name) {
  long kib = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
  }
  KeepFigure(name, static_cast<double>(kib));
}

// What the resident memory is made of, by kind of mapping, read from /proc/self/smaps:
// "rss-KIND-kib" for KIND heap (every mapping without a file: the heap, the stack,
// anonymous mappings), program (this program's own file), qt (Qt's libraries), fonts (font
// files) and other (every other file: the C and C++ libraries, zlib, X's, translations). Only when
// VAREK_BENCH_MEMORY_SPLIT is set: reading smaps takes a few milliseconds, and bench_startup asks
// for it in runs of their own, whose times it does not use.
inline void KeepResidentSplit() {
  if (!std::getenv("VAREK_BENCH_MEMORY_SPLIT")) return;
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) self[length] = 0;
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (!smaps) return;
  auto kindOf = [&](const std::string& path) -> const char* {
    auto endsWith = [&](const char* end) {
      const size_t n = std::strlen(end);
      return path.size() >= n && path.compare(path.size() - n, n, end) == 0;
    };
    if (path.empty() || path[0] == '[') return "heap";
    if (path == self) return "program";
    if (path.find("/libQt6") != std::string::npos) return "qt";
    if (endsWith(".ttf") || endsWith(".ttc") || endsWith(".otf") || endsWith(".pfb"))
      return "fonts";
    return "other";
  };
  const char* kinds[] = {"heap", "program", "qt", "fonts", "other"};
  long kib[std::size(kinds)] = {};
  size_t kind = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, smaps)) {
    unsigned long from = 0, to = 0;
    int pathAt = 0;
    // A mapping's line: "from-to perms offset device inode   path"; its fields follow.
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &from, &to, &pathAt) == 2 && pathAt > 0) {
      std::string path(line + pathAt);
      while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
      const char* name = kindOf(path);
      for (size_t k = 0; k < std::size(kinds); ++k)
        if (std::strcmp(kinds[k], name) == 0) kind = k;
    } else if (std::strncmp(line, "Rss:", 4) == 0) {
      kib[kind] += std::strtol(line + 4, nullptr, 10);
    }
  }
  std::fclose(smaps);
  for (size_t k = 0; k < std::size(kinds); ++k)
    KeepFigure((std::string("rss-") + kinds[k] + "-kib").c_str(), static_cast<double>(kib[k]));
}

inline void PrintFigures() {
  std::fputs(Figures().c_str(), stdout);
  std::fflush(stdout);
}

// Watches for the next paint of one window. A window paints its whole dirty region in one
// synchronous pass, so the zero-timer queued at the first paint event of that pass fires
// once the pass is over: that moment counts as the end of the paint.
class PaintWatch : public QObject {
 public:
  PaintWatch() { qApp->installEventFilter(this); }

  // done runs once the next paint of window() has ended. window() is asked on every paint,
  // since the window may not exist yet. A new Arm replaces the one before.
  void Arm(std::function<QWidget*()> window, std::function<void()> done) {
    window_ = std::move(window);
    done_ = std::move(done);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (done_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      QWidget* target = window_();
      if (target && static_cast<QWidget*>(watched)->window() == target) {
        QTimer::singleShot(0, qApp, std::exchange(done_, nullptr));
      }
    }
    return false;
  }

 private:
  std::function<QWidget*()> window_;
  std::function<void()> done_;
};
