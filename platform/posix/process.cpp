// POSIX processes: posix_spawn with no shell.
//
// While the configuration manager runs, the tool must outlive whatever ends
// the manager, since the device still waits to be restored:
// - SIGINT and SIGQUIT are ignored, as system() does, so that Ctrl+C in the
//   terminal ends the manager alone;
// - SIGHUP and SIGTERM (a closed terminal, a lost session, a kill, a
//   service stop) are passed on to the manager, and the wait goes on until
//   it has ended; the run then counts as failed. One that was ignored when
//   the tool started stays ignored, as under nohup;
// - SIGCHLD is at its default, so that the exit code can be read even when
//   the tool's parent ignores SIGCHLD.
// Outside the wait every signal has its usual effect. The manager starts
// with the signal mask and the dispositions the tool was started with,
// except that SIGINT, SIGQUIT and SIGCHLD are at their defaults.
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/start_guard.h"
#include "platform/posix/wide_text.h"

namespace platform {

namespace {

// The signals whose handling changes for the wait, and the ones of them
// that are passed on to the manager.
constexpr int kChangedForTheWait[] = {SIGINT, SIGQUIT, SIGCHLD, SIGHUP,
                                      SIGTERM};
constexpr int kPassedOn[] = {SIGHUP, SIGTERM};
constexpr std::size_t kChangedCount = std::size(kChangedForTheWait);

// Read by the handler, which takes no context: file-scope, and of a type
// that a signal can never see half set.
volatile std::sig_atomic_t runningChild = 0;
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void PassOnToTheManager(int signal) {
  stopSignal = signal;
  const pid_t child = runningChild;
  if (child > 0) {
    kill(child, signal);
  }
}

// What the tool had before the wait.
struct HandlingBeforeTheWait {
  struct sigaction dispositions[kChangedCount] = {};
  sigset_t mask{};
};

void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

bool IsPassedOn(int signal) {
  return std::any_of(std::begin(kPassedOn), std::end(kPassedOn),
                     [signal](int passed) { return passed == signal; });
}

// The passed-on signals stay blocked until the child's id is known, so
// that none can arrive in between and be lost.
void ChangeHandlingForTheWait(HandlingBeforeTheWait& before) {
  stopSignal = 0;
  runningChild = 0;
  sigset_t passedOn;
  sigemptyset(&passedOn);
  for (const int signal : kPassedOn) {
    sigaddset(&passedOn, signal);
  }
  pthread_sigmask(SIG_BLOCK, &passedOn, &before.mask);
  for (std::size_t i = 0; i < kChangedCount; ++i) {
    const int signal = kChangedForTheWait[i];
    sigaction(signal, nullptr, &before.dispositions[i]);
    if (signal == SIGCHLD) {
      SetDisposition(signal, SIG_DFL);
    } else if (!IsPassedOn(signal)) {
      SetDisposition(signal, SIG_IGN);
    } else if (before.dispositions[i].sa_handler != SIG_IGN) {
      SetDisposition(signal, PassOnToTheManager);
    }
  }
}

void RestoreHandling(const HandlingBeforeTheWait& before) {
  for (std::size_t i = 0; i < kChangedCount; ++i) {
    sigaction(kChangedForTheWait[i], &before.dispositions[i], nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &before.mask, nullptr);
}

// The signals that the child must get at their defaults: the ones the tool
// ignores or catches for the wait, and SIGPIPE unless the tool was started
// with it ignored.
sigset_t ChildDefaults(const HandlingBeforeTheWait& before) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (std::size_t i = 0; i < kChangedCount; ++i) {
    const int signal = kChangedForTheWait[i];
    if (!IsPassedOn(signal) || before.dispositions[i].sa_handler != SIG_IGN) {
      sigaddset(&defaults, signal);
    }
  }
  if (!BrokenPipesIgnoredAtStart()) {
    sigaddset(&defaults, SIGPIPE);
  }
  return defaults;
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
            const std::string& directory, const HandlingBeforeTheWait& before) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  const sigset_t defaults = ChildDefaults(before);
  // A directory that cannot be set must refuse the start: the child would
  // otherwise run in the tool's own directory.
  const bool prepared =
      posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0 &&
      posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
      posix_spawnattr_setsigmask(&attributes, &before.mask) == 0 &&
      posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;

  std::vector<char> name(commandName.begin(), commandName.end());
  name.push_back('\0');
  char* const childArgv[] = {name.data(), nullptr};

  pid_t child = -1;
  const bool started =
      prepared && posix_spawn(&child, executable.c_str(), &actions, &attributes,
                              childArgv, environ) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started ? child : -1;
}

}  // namespace

struct StartedProcess {
  pid_t child = -1;
  // As waitpid gives it; -1 when the wait failed.
  int waitStatus = -1;
  HandlingBeforeTheWait before;
};

StartedProcess* StartProcess(const std::wstring& application,
                             const std::wstring& directory) {
  // The child must never fall back to the tool's own directory.
  if (directory.empty() || application.empty()) {
    return nullptr;
  }
  const std::string typed = BytesFromWide(application);
  const std::string executable = PathFromHere(typed);
  auto* process = new (std::nothrow) StartedProcess;
  if (executable.empty() || process == nullptr) {
    delete process;
    return nullptr;
  }

  ChangeHandlingForTheWait(process->before);
  process->child =
      Spawn(executable, typed, BytesFromWide(directory), process->before);
  if (process->child < 0) {
    RestoreHandling(process->before);
    delete process;
    return nullptr;
  }
  runningChild = process->child;
  // A stop asked for during the start arrives here, now that it can be
  // passed on.
  pthread_sigmask(SIG_SETMASK, &process->before.mask, nullptr);
  return process;
}

bool WaitForProcess(StartedProcess* process) {
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(process->child, &status, 0);
  } while (ended < 0 && errno == EINTR);
  runningChild = 0;
  process->waitStatus = ended < 0 ? -1 : status;
  RestoreHandling(process->before);
  return stopSignal == 0;
}

bool GetProcessExitCode(const StartedProcess* process,
                        std::uint32_t* exitCode) {
  const int status = process->waitStatus;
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

// A POSIX child leaves nothing open once it has been waited for.
void ReleaseProcess(StartedProcess* process) { delete process; }

}  // namespace platform
