/*
 * Keeps a list of benchmark pairs, gathers their times as the runs are reported, and prints the
 * ratios at the end. Registration fills the list, which the reporter reads only in Finalize. Times
 * are filed under the benchmark's name, so a pair gets its line only when both of its names have a
 * time. AllGoalsMet has its answer only after Finalize, which clears the flag on failures and
 * missed goals.
 */
#include "bench/paired_reporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace bench {
namespace {

struct Pair {
  std::string name;
  std::optional<double> goal;
  std::string overhead;
};

// Static inside the function, so the list exists at the first call, even from another file's
// static initialiser.
std::vector<Pair>& pairs() {
  static std::vector<Pair> registered;
  return registered;
}

double to_ns(double time, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond: return time;
    case benchmark::kMicrosecond: return time * 1e3;
    case benchmark::kMillisecond: return time * 1e6;
    case benchmark::kSecond: return time * 1e9;
  }
  return time;
}

double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

}  // namespace

benchmark::internal::Benchmark* Register(const std::string& name, void (*function)(benchmark::State&)) {
  return benchmark::RegisterBenchmark(name.c_str(), function)
      ->Unit(benchmark::kNanosecond)
      ->ComputeStatistics(kFastestStatistic, fastest);
}

void RegisterPair(const std::string& name, void (*figure)(benchmark::State&),
                  void (*reference)(benchmark::State&), std::optional<double> goal) {
  Register(name, figure);
  Register(name + kReferenceSuffix, reference);
  pairs().push_back({name, goal, {}});
}

void SetOverhead(const std::string& name, const std::string& overhead) {
  // Only pairs already registered are searched, so this must follow RegisterPair; an unknown name
  // changes nothing.
  for (Pair& pair : pairs()) {
    if (pair.name == name) pair.overhead = overhead;
  }
}

void PairedReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    const std::string name = run.run_name.function_name;
    // A failed run leaves no time, only its message, which makes Finalize clear the flag.
    if (run.error_occurred) {
      failed_.push_back(name + ": " + run.error_message);
      continue;
    }
    const double ns = to_ns(run.GetAdjustedRealTime(), run.time_unit);
    // Other aggregates, such as the mean, are dropped. Plain runs overwrite each other, so the
    // last one stays.
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == kFastestStatistic) fastest_ns_[name] = ns;
    } else {
      single_ns_[name] = ns;
    }
  }
}

void PairedReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  auto time_of = [&](const std::string& name) -> std::optional<double> {
    if (auto it = fastest_ns_.find(name); it != fastest_ns_.end()) return it->second;
    if (auto it = single_ns_.find(name); it != single_ns_.end()) return it->second;
    return std::nullopt;
  };
  auto line = [&](const char* format, auto... values) {
    char text[256];
    // A line over 255 characters is cut, not written past the buffer.
    std::snprintf(text, sizeof text, format, values...);
    out << text;
  };
  out << '\n';
  for (const std::string& failure : failed_) {
    out << "FAILED " << failure << '\n';
    all_met_ = false;
  }
  for (const Pair& pair : pairs()) {
    const std::optional<double> figure = time_of(pair.name);
    const std::optional<double> reference = time_of(pair.name + kReferenceSuffix);
    if (!figure || !reference) continue;  // filtered out, or failed above
    const double ratio = *figure / *reference;
    line("%s: %.0f ns vs reference %.0f ns = ratio %.2f", pair.name.c_str(), *figure, *reference, ratio);
    if (pair.goal) {
      // At 300 ns against 200 ns the ratio is 1.50, which meets a goal of 2.0; a ratio equal to
      // the goal passes.
      const bool met = ratio <= *pair.goal;
      line(" (goal <= %.1f: %s)", *pair.goal, met ? "met" : "MISSED");
      all_met_ = all_met_ && met;
    }
    out << '\n';
    if (const std::optional<double> overhead = time_of(pair.overhead); !pair.overhead.empty() && overhead) {
      // With 900 ns, 700 ns and an overhead of 500 ns, 400 / 200 gives 2.00, where the whole times
      // gave 1.29. The goal is judged on the whole times only.
      const double own = *figure - *overhead;
      const double own_reference = *reference - *overhead;
      line("%s without %s (%.0f ns): %.0f ns vs reference %.0f ns = ratio %.2f\n", pair.name.c_str(),
           pair.overhead.c_str(), *overhead, own, own_reference, own / own_reference);
    }
  }
  out.flush();
}

}  // namespace bench
