#pragma once

// Medians and interquartile ranges of repeated measurements, and the lines the benchmarks
// print. A comparison is measured in alternating runs (program, baseline, program, ...),
// so a burst of load from other processes falls on both sides alike; each pair gives one
// ratio, and the median of those ratios is the figure, with its interquartile range.
// Means are never printed: one stalled run moves a mean but not a median.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

// The q-quantile (0..1), interpolated between the two nearest values.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double position = q * double(values.size() - 1);
  const size_t below = size_t(position);
  const size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - double(below));
}

struct Spread {
  double median = 0;
  double q1 = 0;  // 25 %
  double q3 = 0;  // 75 %
  size_t runs = 0;
};

inline Spread SpreadOf(const std::vector<double>& values) {
  return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75), values.size()};
}

// a[k] / b[k] for each pair of alternating runs.
inline std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (b[k] > 0) ratios.push_back(a[k] / b[k]);
  return ratios;
}

// "NAME: 1.04 (IQR 1.01..1.07, 15 runs; NOTE)", the ratio of paired runs.
inline void PrintRatio(const char* name, const std::vector<double>& a, const std::vector<double>& b,
                       const std::string& note) {
  const Spread s = SpreadOf(Ratios(a, b));
  std::printf("%s: %.2f (IQR %.2f..%.2f, %zu runs%s%s)\n", name, s.median, s.q1, s.q3, s.runs,
              note.empty() ? "" : "; ", note.c_str());
}

// "NAME: 12.3 UNIT (IQR 11.9..12.8, 15 runs; NOTE)", an absolute figure.
inline void PrintValue(const char* name, const std::vector<double>& values, const char* unit,
                       const std::string& note, int decimals = 2) {
  const Spread s = SpreadOf(values);
  std::printf("%s: %.*f %s (IQR %.*f..%.*f, %zu runs%s%s)\n", name, decimals, s.median, unit,
              decimals, s.q1, decimals, s.q3, s.runs, note.empty() ? "" : "; ", note.c_str());
}

// Seconds of this thread's processor time that body takes: for work that waits on
// nothing, so that the time other processes hold the processor is left out.
template <typename Body>
double ThreadSeconds(Body&& body) {
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  body();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
}

// Seconds that body takes.
template <typename Body>
double Seconds(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
