#include "tests/e2e/tool_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// How often a moment for a stop is looked for.
constexpr int kStopLookMs = 5;

// Whether `child` has ended, without reaping it, so that until it is
// reaped its pid cannot name another process.
bool HasEnded(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

}  // namespace

ToolRun RunTool(const std::string& program,
                const std::vector<std::string>& arguments,
                const PlannedStop* stop) {
  ToolRun run;
  if (stop != nullptr && !stop->trigger.empty()) {
    // One left by a start that wine failed would close the run at once.
    std::error_code error;
    std::filesystem::remove(stop->trigger, error);
  }
  ChildSetup setup;
  setup.processGroup = -1;
  const auto started = Clock::now();
  bool ran = false;
  bool stopPending = stop != nullptr;
  run.result = RunProgram(program, arguments, setup, [&](pid_t child) {
    ran = true;
    if (!stopPending) {
      return 1000;
    }
    if (HasEnded(child)) {
      stopPending = false;
      run.stopMissed = "Quennwick ended before " + stop->awaited;
    } else if (stop->moment(Clock::now() - started)) {
      if (stop->trigger.empty()) {
        kill(child, stop->signal);
      } else {
        std::ofstream(stop->trigger) << "close\n";
      }
      stopPending = false;
      run.stopSent = true;
    }
    return kStopLookMs;
  });
  if (!ran) {
    run.stopMissed = "Quennwick did not start";
  } else if (stopPending) {
    const bool ended = run.result.exitStatus >= 0 || run.result.killedBySignal;
    run.stopMissed =
        (ended ? "Quennwick ended before " : "60 s passed before ") +
        stop->awaited;
  }
  return run;
}
