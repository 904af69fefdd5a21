// POSIX processes: posix_spawn with no shell.
//
// The configuration manager starts as the tool's own parent would start
// it, as system() does: with the dispositions and the signal mask the tool
// was started with (what was ignored then stays ignored, SIGINT and
// SIGQUIT included), SIGCHLD at its default, and descriptors 0 to 2 only.
//
// While it runs the tool must outlive whatever ends the manager, since the
// device still waits to be restored. The tool installs no handler: it
// blocks what it waits for and takes it with sigwaitinfo, so that it never
// signals a pid that it has already reaped, and nothing runs
// asynchronously:
// - SIGCHLD: the manager has ended (it is at its default meanwhile, so the
//   exit code can be read even when the tool's parent ignores SIGCHLD);
// - SIGHUP and SIGTERM: passed on to the manager; the wait goes on;
// - the other stop requests: not passed on. SIGINT reaches the manager
//   from the terminal itself, and the rest were aimed at the tool.
// Every stop request is followed by a SIGCONT to the manager and its
// process group, as the kernel sends one to a hung-up group: a manager
// stopped by a write to a `stty tostop` terminal, or by its own SIGSTOP,
// could otherwise act on nothing, and the tool would wait for it for ever
// with the device prepared.
// Each of them counts as a disturbed wait, and the run as failed. SIGQUIT
// is not taken: Ctrl+\ ends the tool at once, the way out.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/start_guard.h"
#include "platform/posix/stop_requests.h"
#include "platform/posix/wide_text.h"

namespace platform {

struct StartedProcess {
  pid_t child = -1;
  // As waitpid gives it; -1 while unknown.
  int waitStatus = -1;
  // What the wait changed, put back when it ends.
  sigset_t maskBefore{};
  struct sigaction childSignalBefore {};
};

namespace {

// What the wait takes: the manager's end and the stop requests.
sigset_t WaitSignals() {
  sigset_t set = StopSignals();
  sigaddset(&set, SIGCHLD);
  return set;
}

// The signals the manager gets at their defaults: each one the tool may
// have changed that was not ignored at start, and SIGCHLD always.
sigset_t ChildDefaults() {
  const StartUpSignals& start = SignalsAtStartUp();
  const sigset_t changed = SignalsTheToolChanges();
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&changed, signal) == 1 &&
        (signal == SIGCHLD || sigismember(&start.ignored, signal) != 1)) {
      sigaddset(&defaults, signal);
    }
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

// What posix_spawn is given, all of it formed before the tool changes
// anything, since forming it allocates.
struct SpawnRequest {
  std::string executable;
  std::vector<char> commandName;
  std::string directory;
  // The tool's environment with PWD naming the manager's own directory.
  std::vector<std::string> settings;
  std::vector<char*> environment;
};

// A shell gives a program the directory it runs in as PWD; the tool's own
// would name another one.
void FormEnvironment(SpawnRequest& request, const std::string& directory) {
  for (char** setting = environ; *setting != nullptr; ++setting) {
    if (std::string(*setting).rfind("PWD=", 0) != 0) {
      request.settings.emplace_back(*setting);
    }
  }
  request.settings.push_back("PWD=" + directory);
  for (std::string& setting : request.settings) {
    request.environment.push_back(setting.data());
  }
  request.environment.push_back(nullptr);
}

// Allocation fails as nullptr, not as an exception.
std::unique_ptr<SpawnRequest> FormRequest(const std::wstring& application,
                                          const std::wstring& directory) {
  try {
    auto request = std::make_unique<SpawnRequest>();
    request->executable = PathFromHere(BytesFromWide(application));
    // argv[0] names the manager from the directory it runs in, as it
    // would from a shell there; the path as typed may be relative to the
    // tool's directory.
    request->commandName.assign(request->executable.begin(),
                                request->executable.end());
    request->commandName.push_back('\0');
    request->directory = BytesFromWide(directory);
    const std::string directoryFromHere = PathFromHere(request->directory);
    if (request->executable.empty() || directoryFromHere.empty()) {
      return nullptr;
    }
    FormEnvironment(*request, directoryFromHere);
    return request;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

pid_t Spawn(SpawnRequest& request) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  const sigset_t defaults = ChildDefaults();
  // A directory that cannot be set must refuse the start: the child would
  // otherwise run in the tool's own directory.
  const bool prepared =
      posix_spawn_file_actions_addchdir_np(&actions,
                                           request.directory.c_str()) == 0 &&
      posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) ==
          0 &&
      posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
      posix_spawnattr_setsigmask(&attributes, &SignalsAtStartUp().blocked) ==
          0 &&
      posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;

  char* const childArgv[] = {request.commandName.data(), nullptr};
  pid_t child = -1;
  const bool started =
      prepared &&
      posix_spawn(&child, request.executable.c_str(), &actions, &attributes,
                  childArgv, request.environment.data()) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started ? child : -1;
}

// The exit status, or -1 when there is nothing to wait for.
int AwaitEndWithoutSignals(pid_t child) {
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(child, &status, 0);
  } while (ended < 0 && errno == EINTR);
  return ended == child ? status : -1;
}

// Takes `first` and every stop request that came with it, and acts on them
// once: a burst of thousands (a script that sends real-time signals in a
// loop) costs the manager one SIGCONT, not thousands. SIGHUP and SIGTERM
// must reach the manager; the others reach it from the terminal, or were
// meant for the tool alone. A write to a `stty tostop` terminal stops the
// writer's whole process group, the manager's children too, so the
// SIGCONT goes to the manager's group, as `fg` would send it, when that
// group is a job of the tool's own: one that the tool or the manager
// leads. Otherwise the group is that of whatever started the tool (a
// script, a build or test runner), whose other processes are none of the
// tool's: a SIGCONT would undo a stop meant for them, such as a debugger's
// or a leak checker's, and they would run on where they should wait.
void PassOnStops(pid_t child, int first) {
  sigset_t taken;
  sigemptyset(&taken);
  sigaddset(&taken, first);
  TakePendingSignals(StopSignals(), &taken);
  for (const int signal : {SIGHUP, SIGTERM}) {
    if (sigismember(&taken, signal) == 1) {
      kill(child, signal);
    }
  }
  // The manager alone where its group is not the tool's own job, or
  // cannot be had.
  const pid_t group = getpgid(child);
  const bool ownJob = group > 0 && (group == getpid() || group == child);
  if (!ownJob || killpg(group, SIGCONT) != 0) {
    kill(child, SIGCONT);
  }
}

// The child's status if it has ended: true and its status, or true and -1
// when there is nothing left to wait for; false while it runs.
bool ReapIfEnded(pid_t child, int* waitStatus) {
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(child, &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) {
    return false;
  }
  *waitStatus = ended == child ? status : -1;
  return true;
}

void PutBackWhatTheWaitChanged(const StartedProcess& process) {
  sigaction(SIGCHLD, &process.childSignalBefore, nullptr);
  pthread_sigmask(SIG_SETMASK, &process.maskBefore, nullptr);
}

}  // namespace

StartedProcess* StartProcess(const std::wstring& application,
                             const std::wstring& directory) {
  // The child must never fall back to the tool's own directory.
  if (directory.empty() || application.empty()) {
    return nullptr;
  }
  const std::unique_ptr<SpawnRequest> request =
      FormRequest(application, directory);
  auto* process = new (std::nothrow) StartedProcess;
  if (request == nullptr || process == nullptr) {
    delete process;
    return nullptr;
  }

  // Blocked before the start, so that neither the manager's end nor a stop
  // request can come between the start and the wait and be lost.
  const sigset_t waitSignals = WaitSignals();
  pthread_sigmask(SIG_BLOCK, &waitSignals, &process->maskBefore);
  struct sigaction childDefault {};
  childDefault.sa_handler = SIG_DFL;
  sigemptyset(&childDefault.sa_mask);
  sigaction(SIGCHLD, &childDefault, &process->childSignalBefore);

  // A stop asked for before the start: the manager is not started.
  if (!StopRequested()) {
    process->child = Spawn(*request);
  }
  if (process->child < 0) {
    PutBackWhatTheWaitChanged(*process);
    delete process;
    return nullptr;
  }
  return process;
}

bool WaitForProcess(StartedProcess* process) {
  const sigset_t waitSignals = WaitSignals();
  const sigset_t stops = StopSignals();
  bool undisturbed = true;
  for (bool waiting = true; waiting;) {
    const int signal = sigwaitinfo(&waitSignals, nullptr);
    if (signal == SIGCHLD) {
      // Only this loop reaps the child, so until it does, its pid cannot
      // have been given to another process. A SIGCHLD while it runs was
      // for a stop, or for another child of a test's process.
      waiting = !ReapIfEnded(process->child, &process->waitStatus);
    } else if (signal > 0) {
      undisturbed = false;
      NoteStopRequest();
      PassOnStops(process->child, signal);
    } else if (errno != EINTR) {
      // Not for a valid set; the manager is still waited for.
      process->waitStatus = AwaitEndWithoutSignals(process->child);
      waiting = false;
    }
  }
  // What came as the manager ended is taken too, so that a signal sent
  // with its end does not act once the mask is put back.
  if (TakePendingSignals(stops)) {
    NoteStopRequest();
    undisturbed = false;
  }
  PutBackWhatTheWaitChanged(*process);
  return undisturbed;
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
