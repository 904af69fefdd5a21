// Stands in for a configuration manager that runs for a while. It measures
// how much CPU time its parent, the tool waiting for it, spends meanwhile:
// the tool's on-CPU nanoseconds (/proc/PID/schedstat) when it starts and
// when it is about to end.
//   QUENNWICK_BENCH_WAIT_MS  how long it runs (default 0)
//   QUENNWICK_BENCH_RECORD   file for the tool's CPU nanoseconds meanwhile
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

long long OnCpuNanoseconds(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/schedstat");
  long long nanoseconds = -1;
  in >> nanoseconds;
  return nanoseconds;
}

}  // namespace

int main() {
  const char* const wait = std::getenv("QUENNWICK_BENCH_WAIT_MS");
  const char* const record = std::getenv("QUENNWICK_BENCH_RECORD");
  const pid_t tool = getppid();
  const long long before = OnCpuNanoseconds(tool);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(wait != nullptr ? std::atoi(wait) : 0));
  const long long after = OnCpuNanoseconds(tool);
  if (record != nullptr) {
    std::ofstream(record) << (before < 0 || after < 0 ? -1 : after - before)
                          << "\n";
  }
  return 0;
}
