// zeltogram-process-cost: what a whole run of a command costs, start to end, as
// the medians over many runs, for the start-up and memory figures of bench.sh.
//
//   zeltogram-process-cost RUNS COMMAND [ARGUMENT...]
//
// Runs the command once untimed (so its files are in the page cache), then RUNS
// times in the working directory, its standard output and error sent to
// /dev/null. Prints one line:
//   runs=N cpu_ms=C wall_ms=W peak_rss_kib=P
// C is the median of user plus system time, W the median time from the spawn to
// the child's end, both in milliseconds; P the largest peak resident size of any
// run. Exit 1 when a run cannot be started or does not exit with 0, 2 on a bad
// command line.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

namespace {

struct Cost {
  double cpu_ms = 0;
  double wall_ms = 0;
  long peak_rss_kib = 0;
};

double ms_of(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// fork, not posix_spawn: a child spawned with vfork's shared memory inherits the
// parent's resident size as the start of its own peak.
std::optional<Cost> run_once(char** command) {
  const double start = now_ms();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("zeltogram-process-cost: fork");
    return std::nullopt;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(126);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const double end = now_ms();
  if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "zeltogram-process-cost: %s did not exit with 0 (or could not be started)\n", command[0]);
    return std::nullopt;
  }
  return Cost{ms_of(usage.ru_utime) + ms_of(usage.ru_stime), end - start, usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long runs = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
  if (argc < 3 || end == argv[1] || *end != '\0' || runs < 1) {
    std::fprintf(stderr, "usage: zeltogram-process-cost RUNS COMMAND [ARGUMENT...]\n");
    return 2;
  }
  char** command = argv + 2;
  if (!run_once(command)) return 1;
  std::vector<double> cpu;
  std::vector<double> wall;
  long peak = 0;
  for (long i = 0; i < runs; ++i) {
    const std::optional<Cost> cost = run_once(command);
    if (!cost) return 1;
    cpu.push_back(cost->cpu_ms);
    wall.push_back(cost->wall_ms);
    peak = std::max(peak, cost->peak_rss_kib);
  }
  std::printf("runs=%ld cpu_ms=%.2f wall_ms=%.2f peak_rss_kib=%ld\n", runs, median(cpu), median(wall), peak);
  return 0;
}
