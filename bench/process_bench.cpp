// The whole tool, timed from outside over loopback:
//   - full runs against the simulator (every request accepted, a reboot,
//     11 requests): wall time over the designed floor, CPU time and peak
//     resident memory, from wait4;
//   - runs whose configuration manager takes a while: the tool's CPU time
//     while it waits, as the manager measures it;
//   - the same full runs of the C yardstick (c_yardstick.c), taking turns
//     with the tool, and the ratios of the two;
//   - the time from starting the tool to its first request on the wire,
//     with this program as the device, next to the time to start and end
//     /bin/true on the same machine in the same run; and from the first
//     reply to the next request, less its designed pauses: what the first
//     reply costs, one-time costs of recognising it included.
// Prints a Markdown table of medians with the targets.
//   quennwick_process_bench --tool PATH --sim PATH --manager PATH
//                           --yardstick PATH [--runs N] [--wait-ms MS]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/background_program.h"
#include "tests/support/loopback_device.h"
#include "tests/support/program_run.h"
#include "tests/support/simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// 11 replies waited for one second each, and 11 step pauses of 1 ms.
constexpr double kFloorSeconds = 11.011;

struct Cost {
  int exitStatus = -1;
  double wallSeconds = 0;
  double userMs = 0;
  double sysMs = 0;
  double peakRssMiB = 0;
};

double Milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 +
         static_cast<double>(time.tv_usec) / 1e3;
}

// Starts `program` with its output thrown away; `whenStarted` is set just
// before the start.
pid_t Start(const std::string& program,
            const std::vector<std::string>& arguments,
            Clock::time_point& whenStarted) {
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  whenStarted = Clock::now();
  const pid_t child = SpawnProgram(program, arguments, nowhere, nowhere);
  close(nowhere);
  return child;
}

Cost Finish(pid_t child, Clock::time_point started) {
  Cost cost;
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    return cost;
  }
  cost.wallSeconds =
      std::chrono::duration<double>(Clock::now() - started).count();
  cost.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  cost.userMs = Milliseconds(usage.ru_utime);
  cost.sysMs = Milliseconds(usage.ru_stime);
  cost.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return cost;
}

struct Setup {
  std::string tool;
  std::string yardstick;
  std::string simulator;
  std::string manager;
  int runs = 5;
  int waitMs = 10000;
};

// One whole run against a fresh simulator, of the tool or (`yardstick`)
// of the C yardstick; the manager runs for `managerMs`, and `waitCpuMs`
// gets the tool's CPU time meanwhile.
std::optional<Cost> FullRun(const Setup& setup, int managerMs,
                            double& waitCpuMs, bool yardstick = false) {
  SimulatorProcess simulator(setup.simulator, {});
  if (!simulator.Listening()) {
    std::cerr << "process_bench: the simulator did not listen: "
              << simulator.Program().Output() << "\n";
    return std::nullopt;
  }
  const std::string& address = simulator.Address();
  const std::string record =
      "/tmp/quennwick_bench_wait_" + std::to_string(getpid()) + "_" + address;
  setenv("QUENNWICK_BENCH_WAIT_MS", std::to_string(managerMs).c_str(), 1);
  setenv("QUENNWICK_BENCH_RECORD", record.c_str(), 1);
  Clock::time_point started;
  const pid_t tool =
      yardstick
          ? Start(setup.yardstick, {address, setup.manager}, started)
          : Start(setup.tool, {"/ip", address, "/reboot", "y", setup.manager},
                  started);
  const Cost cost = Finish(tool, started);
  simulator.Program().Stop(SIGTERM);
  long long nanoseconds = -1;
  std::ifstream(record) >> nanoseconds;
  std::remove(record.c_str());
  waitCpuMs = static_cast<double>(nanoseconds) / 1e6;
  if (cost.exitStatus != 0 || nanoseconds < 0) {
    std::cerr << "process_bench: a full run of "
              << (yardstick ? setup.yardstick : setup.tool) << " ended with "
              << cost.exitStatus << "\n";
    return std::nullopt;
  }
  return cost;
}

struct FirstExchange {
  // From the start to the first request on the wire.
  double firstRequestSeconds = 0;
  // From the first reply to the second request, less the 1 s wait and the
  // 1 ms step pause that come between them by design.
  double firstReplySeconds = 0;
};

// The first exchange of a run, where this program serves as the device:
// it accepts the first request and refuses the second, so the tool ends a
// second later.
std::optional<FirstExchange> FirstRequest(const Setup& setup) {
  std::optional<Clock::time_point> arrived;
  std::optional<Clock::time_point> answered;
  std::optional<Clock::time_point> nextArrived;
  Clock::time_point started;
  {
    LoopbackDevice device([&](int connection) {
      if (ReadRequest(connection).empty()) {
        return;
      }
      arrived = Clock::now();
      SendText(connection, "%R1P,0,0:0\r\n");
      answered = Clock::now();
      if (!ReadRequest(connection).empty()) {
        nextArrived = Clock::now();
        SendText(connection, "%R1P,0,0:4\r\n");
      }
    });
    if (!device.Listening()) {
      std::cerr << "process_bench: cannot listen on any loopback address\n";
      return std::nullopt;
    }
    const pid_t tool = Start(
        setup.tool, {"/ip", device.Address(), "/reboot", "n", setup.manager},
        started);
    Finish(tool, started);
  }  // the device's thread has ended here
  if (!arrived || !nextArrived) {
    return std::nullopt;
  }
  FirstExchange first;
  first.firstRequestSeconds =
      std::chrono::duration<double>(*arrived - started).count();
  first.firstReplySeconds =
      std::chrono::duration<double>(*nextArrived - *answered).count() - 1.001;
  return first;
}

double TrueProgram() {
  Clock::time_point started;
  return Finish(Start("/bin/true", {}, started), started).wallSeconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

std::string Listed(const std::vector<double>& values, int decimals) {
  std::string text;
  for (const double value : values) {
    // Appended in two steps: GCC 12 warns falsely (-Wrestrict) of a
    // literal + std::string sum at -O2 in C++20.
    if (!text.empty()) {
      text += ' ';
    }
    text += Fixed(value, decimals);
  }
  return text;
}

}  // namespace

int main(int argc, const char* const argv[]) {
  std::map<std::string, std::string> values;
  for (int at = 1; at + 1 < argc; at += 2) {
    values[argv[at]] = argv[at + 1];
  }
  Setup setup;
  setup.tool = values["--tool"];
  setup.simulator = values["--sim"];
  setup.manager = values["--manager"];
  setup.yardstick = values["--yardstick"];
  if (values.count("--runs") != 0) {
    setup.runs = std::max(1, std::atoi(values["--runs"].c_str()));
  }
  if (values.count("--wait-ms") != 0) {
    setup.waitMs = std::max(0, std::atoi(values["--wait-ms"].c_str()));
  }
  if (setup.tool.empty() || setup.simulator.empty() || setup.manager.empty() ||
      setup.yardstick.empty()) {
    std::cerr << "usage: quennwick_process_bench --tool PATH --sim PATH "
                 "--manager PATH --yardstick PATH [--runs N] [--wait-ms MS]\n";
    return 2;
  }

  std::vector<double> overheadMs;
  std::vector<double> ratio;
  std::vector<double> cpuMs;
  std::vector<double> userMs;
  std::vector<double> sysMs;
  std::vector<double> rssMiB;
  std::vector<double> yardstickOverheadMs;
  std::vector<double> yardstickCpuMs;
  std::vector<double> yardstickRssMiB;
  std::vector<double> waitCpuMs;
  std::vector<double> firstRequestMs;
  std::vector<double> firstReplyMs;
  std::vector<double> trueMs;
  for (int run = 0; run < setup.runs; ++run) {
    double ignored = 0;
    // Taking turns, so that neither has the quieter moments.
    const bool yardstickFirst = run % 2 == 1;
    const auto before = FullRun(setup, 0, ignored, yardstickFirst);
    const auto after = FullRun(setup, 0, ignored, !yardstickFirst);
    const auto& full = yardstickFirst ? after : before;
    const auto& yardstick = yardstickFirst ? before : after;
    double waited = 0;
    const auto waiting = FullRun(setup, setup.waitMs, waited);
    const auto first = FirstRequest(setup);
    if (!full || !yardstick || !waiting || !first) {
      return 1;
    }
    overheadMs.push_back((full->wallSeconds - kFloorSeconds) * 1e3);
    ratio.push_back(full->wallSeconds / kFloorSeconds);
    cpuMs.push_back(full->userMs + full->sysMs);
    userMs.push_back(full->userMs);
    sysMs.push_back(full->sysMs);
    rssMiB.push_back(full->peakRssMiB);
    yardstickOverheadMs.push_back((yardstick->wallSeconds - kFloorSeconds) *
                                  1e3);
    yardstickCpuMs.push_back(yardstick->userMs + yardstick->sysMs);
    yardstickRssMiB.push_back(yardstick->peakRssMiB);
    waitCpuMs.push_back(waited);
    firstRequestMs.push_back(first->firstRequestSeconds * 1e3);
    firstReplyMs.push_back(first->firstReplySeconds * 1e3);
    trueMs.push_back(TrueProgram() * 1e3);
  }

  const auto row = [](const std::string& what, const std::vector<double>& all,
                      int decimals, const std::string& target, double limit) {
    const double median = Median(all);
    std::cout << "| " << what << " | " << Fixed(median, decimals) << " | "
              << Listed(all, decimals) << " | " << target << " | "
              << (limit < 0 ? "-" : (median <= limit ? "met" : "MISSED"))
              << " |\n";
  };
  const auto ratioRow = [](const std::string& what,
                           const std::vector<double>& tool,
                           const std::vector<double>& yardstick, double limit) {
    const double median = Median(tool) / Median(yardstick);
    std::cout << "| " << what << " | " << Fixed(median, 2)
              << " | (of the medians) | " << Fixed(limit, 1) << " at most | "
              << (median <= limit ? "met" : "MISSED") << " |\n";
  };
  std::cout << "| measure | median | every run | target | |\n"
            << "|---|---|---|---|---|\n";
  row("full run: wall time over the 11.011 s floor (ms)", overheadMs, 2,
      "25 ms at most", 25);
  row("full run: wall time / floor", ratio, 4, "-", -1);
  row("full run: CPU time, user + sys (ms)", cpuMs, 2, "20 ms at most", 20);
  row("full run: user CPU (ms)", userMs, 2, "-", -1);
  row("full run: sys CPU (ms)", sysMs, 2, "-", -1);
  row("full run: peak resident memory (MiB)", rssMiB, 2, "2 MiB at most", 2);
  row("C yardstick: wall time over the floor (ms)", yardstickOverheadMs, 2, "-",
      -1);
  row("C yardstick: CPU time, user + sys (ms)", yardstickCpuMs, 2, "-", -1);
  row("C yardstick: peak resident memory (MiB)", yardstickRssMiB, 2, "-", -1);
  ratioRow("tool / C yardstick: overhead over the floor", overheadMs,
           yardstickOverheadMs, 1.3);
  ratioRow("tool / C yardstick: CPU time", cpuMs, yardstickCpuMs, 1.3);
  row("CPU time while a " + Fixed(setup.waitMs / 1000.0, 1) +
          " s configuration manager runs (ms)",
      waitCpuMs, 3, "2 ms at most", 2);
  row("start to first request on the wire (ms)", firstRequestMs, 2, "-", -1);
  row("first reply to the next request, less 1.001 s of pauses (ms)",
      firstReplyMs, 3, "-", -1);
  row("start and end of /bin/true, same run (ms)", trueMs, 2, "-", -1);
  return 0;
}
