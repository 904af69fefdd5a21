#include "tests/support/background_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/program_run.h"

namespace {

constexpr auto kLongestWait = std::chrono::seconds(10);

}  // namespace

BackgroundProgram::BackgroundProgram(
    const std::string& program, const std::vector<std::string>& arguments) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return;
  }
  // Standard error too, so that a test can tell why it did not start.
  const pid_t started = SpawnProgram(program, arguments, ends[1], ends[1]);
  close(ends[1]);
  if (started < 0) {
    close(ends[0]);
    return;
  }
  child = started;
  outputPipe = ends[0];
}

BackgroundProgram::~BackgroundProgram() {
  if (child > 0) {
    Stop(SIGKILL);
  }
  if (outputPipe >= 0) {
    close(outputPipe);
  }
}

bool BackgroundProgram::ReadOutput(int waitMs) {
  if (outputPipe < 0) {
    return false;
  }
  pollfd watch = {outputPipe, POLLIN, 0};
  if (poll(&watch, 1, waitMs) <= 0) {
    return true;
  }
  char chunk[4096];
  const ssize_t count = read(outputPipe, chunk, sizeof(chunk));
  if (count <= 0) {
    close(outputPipe);
    outputPipe = -1;
    return false;
  }
  output.append(chunk, static_cast<std::size_t>(count));
  return true;
}

bool BackgroundProgram::AwaitOutput(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  while (output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !ReadOutput(100)) {
      return output.find(text) != std::string::npos;
    }
  }
  return true;
}

int BackgroundProgram::Stop(int signal) {
  if (child <= 0) {
    return -1;
  }
  if (signal != 0) {
    kill(child, signal);
  }
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    ReadOutput(20);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    status = -1;
  }
  child = -1;
  // Whatever the program wrote before it ended.
  for (pollfd watch = {outputPipe, POLLIN, 0};
       outputPipe >= 0 && poll(&watch, 1, 0) > 0 && ReadOutput(0);
       watch.fd = outputPipe) {
  }
  if (status == -1 || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}
