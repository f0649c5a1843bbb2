// The benchmark runner: Google Benchmark's usual command line, the console table,
// then each figure against its reference. Exit code 1 when a goal was missed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/paired_reporter.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  bench::PairedReporter reporter(::isatty(STDOUT_FILENO) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.AllGoalsMet() ? 0 : 1;
}
