// POSIX processes: posix_spawn with no shell. While the configuration
// manager runs the tool ignores SIGINT and SIGQUIT, as system() does, so
// that Ctrl+C ends the configuration manager but not the tool, which still
// has the device to restore. The child starts with default dispositions.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/wide_text.h"

namespace platform {

namespace {

struct SavedDispositions {
  struct sigaction interrupt {};
  struct sigaction quit {};
};

SavedDispositions saved;

void IgnoreTerminalSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved.interrupt);
  sigaction(SIGQUIT, &ignore, &saved.quit);
}

void RestoreTerminalSignals() {
  sigaction(SIGINT, &saved.interrupt, nullptr);
  sigaction(SIGQUIT, &saved.quit, nullptr);
}

// The child changes to its directory before it runs, so a relative path
// must first be made to name the same file from there.
std::string PathFromHere(const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  std::vector<char> here(4096);
  while (getcwd(here.data(), here.size()) == nullptr) {
    if (errno != ERANGE) {
      return {};
    }
    here.resize(here.size() * 2);
  }
  return std::string(here.data()) + "/" + path;
}

pid_t Spawn(const std::string& executable, const std::string& commandName,
            const std::string& directory) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char> name(commandName.begin(), commandName.end());
  name.push_back('\0');
  char* const childArgv[] = {name.data(), nullptr};

  pid_t child = -1;
  const int failed = posix_spawn(&child, executable.c_str(), &actions,
                                 &attributes, childArgv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? -1 : child;
}

}  // namespace

bool StartProcess(const std::wstring& application,
                  const std::wstring& directory, ProcessHandles* handles) {
  // The child must never fall back to the tool's own directory.
  if (directory.empty() || application.empty()) {
    return false;
  }
  const std::string typed = BytesFromWide(application);
  const std::string executable = PathFromHere(typed);
  if (executable.empty()) {
    return false;
  }

  IgnoreTerminalSignals();
  const pid_t child = Spawn(executable, typed, BytesFromWide(directory));
  if (child < 0) {
    RestoreTerminalSignals();
    return false;
  }
  handles->process = child;
  handles->thread = 0;
  handles->waitStatus = 0;
  return true;
}

void WaitForProcess(ProcessHandles* handles) {
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(static_cast<pid_t>(handles->process), &status, 0);
  } while (ended < 0 && errno == EINTR);
  handles->waitStatus = ended < 0 ? -1 : status;
  RestoreTerminalSignals();
}

bool GetProcessExitCode(const ProcessHandles& handles,
                        std::uint32_t* exitCode) {
  const int status = handles.waitStatus;
  if (status == -1) {
    return false;
  }
  if (WIFEXITED(status)) {
    *exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
    return true;
  }
  if (WIFSIGNALED(status)) {
    // As a shell reports it: never 0, so a killed child is a failure.
    *exitCode = 128U + static_cast<std::uint32_t>(WTERMSIG(status));
    return true;
  }
  return false;
}

void CloseProcessHandles(ProcessHandles* handles) {
  // A POSIX child leaves nothing open once it has been waited for.
  handles->process = 0;
  handles->thread = 0;
}

}  // namespace platform
