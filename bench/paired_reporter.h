// Pairs each measured figure with its reference, the same bytes of work done the
// plainest way, and prints the ratio of the two after the usual console table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The reference of figure "name" is registered as "name.reference".
inline constexpr const char* kReferenceSuffix = ".reference";

// The statistic of the repetitions that the ratios use: the fastest, since what
// else runs on the machine only ever adds time.
inline constexpr const char* kFastestStatistic = "fastest";

// Registers one benchmark, timed in nanoseconds, with the fastest statistic.
benchmark::internal::Benchmark* Register(const std::string& name, void (*function)(benchmark::State&));

// Registers a figure and its reference as two benchmarks, in that order. A goal
// is the largest ratio (figure / reference) the figure may reach.
void RegisterPair(const std::string& name, void (*figure)(benchmark::State&),
                  void (*reference)(benchmark::State&), std::optional<double> goal = std::nullopt);

// A figure whose own time includes work that is not its subject (file reads): the
// ratio is printed a second time with the time of `overhead` taken off both sides.
void SetOverhead(const std::string& name, const std::string& overhead);

// The console table as usual, then one line per pair:
//   "name: X ns vs reference Y ns = ratio R"
// with the goal and whether it was met. Times are the fastest of the repetitions
// when there are several, else the one run.
class PairedReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only for a terminal, as the library's own console output does.
  explicit PairedReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // False when a pair missed its goal or a figure failed to run.
  bool AllGoalsMet() const { return all_met_; }

 private:
  std::map<std::string, double> fastest_ns_;
  std::map<std::string, double> single_ns_;
  std::vector<std::string> failed_;
  bool all_met_ = true;
};

}  // namespace bench
