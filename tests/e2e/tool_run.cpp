#include "tests/e2e/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// As long as RunProgram lets a program run; a stop whose moment has not
// come by then is not sent.
constexpr auto kRunLimit = std::chrono::seconds(60);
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
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    return run;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  ChildSetup childSetup;
  childSetup.outFd = outPipe[1];
  childSetup.errFd = errPipe[1];
  childSetup.processGroup = -1;
  const pid_t child = SpawnProgram(program, arguments, childSetup);
  close(outPipe[1]);
  close(errPipe[1]);
  if (child <= 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    run.stopMissed = "Quennwick did not start";
    return run;
  }
  const auto started = Clock::now();
  const auto deadline = started + kRunLimit;
  bool stopPending = stop != nullptr;
  pollfd watch[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.result.out, &run.result.err};
  int open = 2;
  while (open > 0 && Clock::now() < deadline) {
    if (poll(watch, 2, stopPending ? kStopLookMs : 1000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (watch[i].fd < 0 || watch[i].revents == 0) {
          continue;
        }
        char chunk[4096];
        const ssize_t count = read(watch[i].fd, chunk, sizeof(chunk));
        if (count > 0) {
          sinks[i]->append(chunk, static_cast<std::size_t>(count));
        } else {
          close(watch[i].fd);
          watch[i].fd = -1;
          --open;
        }
      }
    }
    if (!stopPending) {
      continue;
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
  }
  if (stopPending) {
    run.stopMissed =
        (open == 0 ? "Quennwick ended before " : "60 s passed before ") +
        stop->awaited;
  }
  if (open > 0) {
    kill(child, SIGKILL);
  }
  for (const pollfd& entry : watch) {
    if (entry.fd >= 0) {
      close(entry.fd);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (open == 0 && WIFEXITED(status)) {
    run.result.exitStatus = WEXITSTATUS(status);
  }
  run.result.killedBySignal = open == 0 && WIFSIGNALED(status);
  run.signal = run.result.killedBySignal ? WTERMSIG(status) : 0;
  return run;
}
