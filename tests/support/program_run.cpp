#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

}  // namespace

pid_t SpawnProgram(const std::string& program,
                   const std::vector<std::string>& arguments, int outFd,
                   int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (errFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  }
  // After the dup2s: the program starts with the standard three only, so
  // whatever else its own children find open is its doing.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv(texts.size() + 1, nullptr);
  std::transform(texts.begin(), texts.end(), argv.begin(),
                 [](std::string& text) { return text.data(); });
  pid_t child = -1;
  const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr,
                                 argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? -1 : child;
}

ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments) {
  ProgramResult result;
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    return result;
  }
  const pid_t child = SpawnProgram(program, arguments, outPipe[1], errPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (child < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  pollfd watch[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(watch, 2, 1000) <= 0) {
      continue;
    }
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
    result.exitStatus = WEXITSTATUS(status);
  }
  result.killedBySignal = open == 0 && WIFSIGNALED(status);
  return result;
}
