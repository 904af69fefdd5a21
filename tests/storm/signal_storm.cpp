// A seeded storm of stop requests: whole runs of the real binary against a
// device that accepts everything, each with SIGHUP, SIGTERM, SIGINT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT and real-time signals at a random
// moment, alone or in a burst, to the tool or to its process group, with a
// stand-in manager that dies of them, catches them and exits 0, ignores
// them for a while, or stops itself as a write to a `stty tostop` terminal
// would, which any stop request must wake. Each
// run has its own seed, loopback address and scratch directory; the runs
// go side by side. The device accepts every request, so the preparation
// always succeeds. A run breaks a rule when:
// - it does not end within its limit (a hang);
// - the device gets a request twice, or out of the run's order;
// - a signal ends the tool once a request has reached the device, or a
//   signal the storm never sent ends it at all;
// - it exits -1 without the whole restore, or 0 when a signal went to it
//   before the device had its last request;
// - a signal came between the first request and the last, and the run did
//   not end with -1 and the whole restore;
// - its manager is still running when it has ended.
// Each broken rule is printed with the seed that reproduces it:
//   quennwick_signal_storm --seed SEED --runs 1
//
//   quennwick_signal_storm [--runs N] [--seed FIRST] [--parallel P]
//                          [--tool PATH]
// --tool runs another build of the tool, such as an older one, in place of
// this build's.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/recording_device.h"
#include "tests/support/scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A whole run takes some 11 s plus the manager's time, at most 3 s here.
constexpr int kRunLimitMs = 60000;
constexpr int kLongestManagerMs = 3000;
constexpr int kLatestSignalMs = 14000;

const char* const kManagerActions[] = {
    "await-death", "await-stop", "ignore-for-a-while", "stop-then-await-death"};
// The real-time range is known only at run time.
const std::vector<int> kStormSignals = {
    SIGHUP,    SIGTERM,
    SIGINT,    SIGUSR1,
    SIGUSR2,   SIGALRM,
    SIGSTKFLT, SIGRTMIN,
    SIGRTMAX,  SIGRTMIN + (SIGRTMAX - SIGRTMIN) / 2};

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return "RTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  switch (signal) {
    case SIGSTKFLT:
      return "STKFLT";
    case SIGHUP:
      return "HUP";
    case SIGTERM:
      return "TERM";
    case SIGINT:
      return "INT";
    case SIGUSR1:
      return "USR1";
    case SIGUSR2:
      return "USR2";
    case SIGALRM:
      return "ALRM";
    default:
      return "other";
  }
}

struct SentSignal {
  int signal;
  Clock::time_point at;
};

struct Plan {
  std::string managerAction;
  int managerWaitMs;
  bool toTheGroup;
  int firstAfterMs;
  // Each signal with the gap before it, in microseconds.
  std::vector<std::pair<int, int>> burst;
};

Plan MakePlan(unsigned seed) {
  std::mt19937 pick(seed);
  Plan plan;
  plan.managerAction =
      kManagerActions[std::uniform_int_distribution<>(0, 3)(pick)];
  plan.managerWaitMs =
      std::uniform_int_distribution<>(0, kLongestManagerMs)(pick);
  plan.toTheGroup = std::uniform_int_distribution<>(0, 1)(pick) == 1;
  plan.firstAfterMs = std::uniform_int_distribution<>(0, kLatestSignalMs)(pick);
  const int count = std::uniform_int_distribution<>(1, 3)(pick);
  for (int i = 0; i < count; ++i) {
    plan.burst.emplace_back(
        kStormSignals[std::uniform_int_distribution<std::size_t>(
            0, kStormSignals.size() - 1)(pick)],
        i == 0 ? 0 : std::uniform_int_distribution<>(0, 2000)(pick));
  }
  return plan;
}

std::string Describe(const Plan& plan) {
  std::string text = plan.managerAction + " for " +
                     std::to_string(plan.managerWaitMs) + " ms; at " +
                     std::to_string(plan.firstAfterMs) + " ms to the " +
                     (plan.toTheGroup ? "group" : "tool") + ":";
  for (const auto& [signal, gapUs] : plan.burst) {
    text += " +" + std::to_string(gapUs) + "us " + SignalName(signal);
  }
  return text;
}

// A manager that is still running: an orphan, which this process reaps as
// their subreaper, that has not ended. It is killed, so nothing outlives
// the storm.
bool StillRunning(pid_t manager) {
  int status = 0;
  if (manager <= 0 || waitpid(manager, &status, WNOHANG) != 0) {
    return false;
  }
  kill(manager, SIGKILL);
  waitpid(manager, &status, 0);
  return true;
}

struct Outcome {
  std::vector<std::string> broken;
  std::string ending;
};

Outcome RunOnce(const std::string& toolPath, unsigned seed) {
  const Plan plan = MakePlan(seed);
  Outcome outcome;
  std::mutex guard;
  std::vector<std::pair<std::string, Clock::time_point>> arrivals;
  RecordingDevice device("%R1P,0,0:0\r\n", "", 2,
                         [&](const std::string& request) {
                           const std::lock_guard<std::mutex> lock(guard);
                           arrivals.emplace_back(request, Clock::now());
                         });
  if (!device.Listening()) {
    outcome.broken.push_back("no loopback address to listen on");
    return outcome;
  }
  const ScratchDir scratch;
  const std::string manager =
      scratch.Install(QUENNWICK_STAND_IN, "cfg/manager").string();
  const std::string record = (scratch.Path() / "record").string();
  ChildSetup setup;
  setup.processGroup = -1;
  setup.outFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  setup.errFd = setup.outFd;
  setup.environment = {
      "QUENNWICK_STAND_IN_ACTION=" + plan.managerAction,
      "QUENNWICK_STAND_IN_WAIT_MS=" + std::to_string(plan.managerWaitMs),
      "QUENNWICK_STAND_IN_RECORD=" + record, "QUENNWICK_STAND_IN_EXIT=0"};
  const Clock::time_point started = Clock::now();
  const pid_t tool = SpawnProgram(
      toolPath, {"/ip", device.Address(), "/reboot", "n", manager}, setup);
  close(setup.outFd);

  if (tool <= 0) {
    // kill() would take -1 for every process there is.
    outcome.broken.push_back("the tool did not start");
    return outcome;
  }
  std::vector<SentSignal> sent;
  std::this_thread::sleep_until(started +
                                std::chrono::milliseconds(plan.firstAfterMs));
  for (const auto& [signal, gapUs] : plan.burst) {
    std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
    sent.push_back({signal, Clock::now()});
    if (plan.toTheGroup) {
      killpg(tool, signal);
    } else {
      kill(tool, signal);
    }
  }
  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);

  std::ifstream recordFile(record);
  std::string line;
  pid_t managerPid = 0;
  for (int i = 0; i < 4 && std::getline(recordFile, line); ++i) {
    managerPid = i == 3 ? static_cast<pid_t>(std::atoi(line.c_str())) : 0;
  }
  std::vector<std::string> requests;
  std::vector<Clock::time_point> times;
  {
    const std::lock_guard<std::mutex> lock(guard);
    for (const auto& [request, at] : arrivals) {
      requests.push_back(request);
      times.push_back(at);
    }
  }

  const std::vector<std::string> whole = WholeRun();
  auto broke = [&outcome](const std::string& rule) {
    outcome.broken.push_back(rule);
  };
  const bool complete = requests == whole;
  const bool inOrder =
      requests.size() <= whole.size() &&
      std::equal(requests.begin(), requests.end(), whole.begin());
  if (std::set<std::string>(requests.begin(), requests.end()).size() !=
      requests.size()) {
    broke("a request reached the device twice");
  }
  if (!inOrder) {
    broke("the requests left the run's order");
  }
  // After the first request and before the last one, when the tool
  // surely still held the device.
  const auto stopWhileHeld = std::any_of(
      sent.begin(), sent.end(), [&times, &whole](const SentSignal& s) {
        return !times.empty() && s.at > times.front() &&
               (times.size() < whole.size() || s.at < times.back());
      });
  const bool signalBeforeTheLastRequest = std::any_of(
      sent.begin(), sent.end(), [&times, &whole](const SentSignal& s) {
        return times.size() < whole.size() || s.at < times.back();
      });

  if (end.signal == 0 && end.exitStatus == -1) {
    outcome.ending = "hang";
    broke("it did not end within " + std::to_string(kRunLimitMs) + " ms");
  } else if (end.signal != 0) {
    outcome.ending = "killed by SIG" + SignalName(end.signal);
    if (std::find(kStormSignals.begin(), kStormSignals.end(), end.signal) ==
        kStormSignals.end()) {
      broke("a signal the storm never sent ended it");
    }
    if (!requests.empty()) {
      broke("a stop request ended it after the first request");
    }
  } else {
    outcome.ending = "exit " + std::to_string(end.exitStatus);
    if (end.exitStatus == 255 && !complete) {
      broke("it exited -1 without the whole restore");
    }
    if (end.exitStatus == 0 && (!complete || signalBeforeTheLastRequest)) {
      broke("it exited 0 although a signal reached it during the run");
    }
    if (end.exitStatus != 0 && end.exitStatus != 255) {
      broke("it exited neither 0 nor -1");
    }
  }
  if (stopWhileHeld &&
      (end.signal != 0 || end.exitStatus != 255 || !complete)) {
    broke(
        "a stop after the first request did not give -1 and the whole "
        "restore");
  }
  if (StillRunning(managerPid)) {
    broke("its manager outlived it");
  }
  for (std::string& rule : outcome.broken) {
    rule += " (" + Describe(plan) + "; " + outcome.ending + ", " +
            std::to_string(requests.size()) + " requests)";
  }
  return outcome;
}

std::string Option(int argc, const char* const argv[], const std::string& name,
                   const std::string& fallback) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (argv[i] == name) {
      return argv[i + 1];
    }
  }
  return fallback;
}

unsigned Count(int argc, const char* const argv[], const std::string& name,
               unsigned fallback) {
  const std::string text = Option(argc, argv, name, "");
  return text.empty()
             ? fallback
             : static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if ((option != "--runs" && option != "--seed" && option != "--parallel" &&
         option != "--tool") ||
        i + 1 >= argc) {
      std::cerr << "usage: quennwick_signal_storm [--runs N] [--seed FIRST] "
                   "[--parallel P] [--tool PATH]\n";
      return 2;
    }
  }
  const unsigned runs = Count(argc, argv, "--runs", 100);
  const unsigned firstSeed = Count(argc, argv, "--seed", 1);
  const unsigned parallel = std::max(1U, Count(argc, argv, "--parallel", 16));
  const std::string toolPath = Option(argc, argv, "--tool", QUENNWICK_BINARY);
  // Managers whose tool has died become this process's children, so that
  // one still running can be told from one that has ended.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::atomic<unsigned> next{0};
  std::mutex reportGuard;
  std::vector<std::string> broken;
  std::vector<std::string> endings;
  std::vector<std::thread> workers;
  const auto started = Clock::now();
  for (unsigned w = 0; w < std::min(parallel, runs); ++w) {
    workers.emplace_back([&] {
      for (unsigned i = next++; i < runs; i = next++) {
        const unsigned seed = firstSeed + i;
        const Outcome outcome = RunOnce(toolPath, seed);
        const std::lock_guard<std::mutex> lock(reportGuard);
        endings.push_back(outcome.ending);
        for (const std::string& rule : outcome.broken) {
          broken.push_back("seed " + std::to_string(seed) + ": " + rule);
          std::cout << "signal storm: seed " << seed
                    << " broke a rule: " << rule << std::endl;
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::sort(endings.begin(), endings.end());
  std::cout << "signal storm: " << runs << " runs, seeds " << firstSeed
            << " to " << firstSeed + runs - 1 << ", " << parallel
            << " at a time, "
            << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() -
                                                                started)
                   .count()
            << " s; endings:";
  for (auto at = endings.begin(); at != endings.end();) {
    const auto last = std::upper_bound(at, endings.end(), *at);
    std::cout << " " << *at << " x" << (last - at);
    at = last;
  }
  std::cout << "; " << broken.size() << " broke a rule" << std::endl;
  return broken.empty() ? 0 : 1;
}
