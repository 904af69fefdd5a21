#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

}  // namespace

pid_t SpawnProgram(const std::string& program,
                   const std::vector<std::string>& arguments, int outFd,
                   int errFd) {
  ChildSetup setup;
  setup.outFd = outFd;
  setup.errFd = errFd;
  return SpawnProgram(program, arguments, setup);
}

namespace {

// A mount namespace of the calling process's own, whose mounts never
// reach the host's; false where the system refuses one. Unprivileged, a
// user namespace is taken first, which lets the caller mount in its own
// mount namespace.
bool OwnMounts() {
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// An empty /dev, in a mount namespace of the caller's own.
bool HideDevices() {
  return OwnMounts() && mount("none", "/dev", "tmpfs", 0, nullptr) == 0;
}

bool PutFilesInPlace(
    const std::vector<std::pair<std::string, std::string>>& files) {
  if (!OwnMounts()) {
    return false;
  }
  for (const auto& [file, covered] : files) {
    if (mount(file.c_str(), covered.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return false;
    }
  }
  return true;
}

// The terminal at `path` as the controlling terminal of a new session, and
// as descriptors 0 to 2.
void TakeTerminal(const char* path) {
  setsid();
  const int terminal = open(path, O_RDWR);
  ioctl(terminal, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) {
    dup2(terminal, fd);
  }
  if (terminal > 2) {
    close(terminal);
  }
}

void OpenOnNull(int wanted) {
  const int opened = open("/dev/null", O_RDWR);
  if (opened >= 0 && opened != wanted) {
    dup2(opened, wanted);
    close(opened);
  }
}

}  // namespace

// fork rather than posix_spawn, which can neither close a standard
// descriptor nor start a program with a signal ignored. Between fork and
// exec the child makes only async-signal-safe calls.
pid_t SpawnProgram(const std::string& program,
                   const std::vector<std::string>& arguments,
                   const ChildSetup& setup) {
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv(texts.size() + 1, nullptr);
  std::transform(texts.begin(), texts.end(), argv.begin(),
                 [](std::string& text) { return text.data(); });
  // Formed before the fork, as the child may not allocate; the added
  // settings first, as the first of two with one name is the one found.
  std::vector<std::string> settings = setup.environment;
  std::vector<char*> envp(settings.size());
  std::transform(settings.begin(), settings.end(), envp.begin(),
                 [](std::string& setting) { return setting.data(); });
  for (char** entry = environ; *entry != nullptr; ++entry) {
    envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) {
    if (child > 0 && setup.processGroup != 0 && setup.terminal.empty()) {
      // Also here, so that the group exists as soon as this returns.
      setpgid(child, setup.processGroup < 0 ? child : setup.processGroup);
    }
    return child;
  }
  if (!setup.terminal.empty()) {
    TakeTerminal(setup.terminal.c_str());
  }
  const int wanted[] = {setup.inFd, setup.outFd, setup.errFd};
  for (int fd = 0; fd < 3; ++fd) {
    if (wanted[fd] >= 0) {
      dup2(wanted[fd], fd);
    }
  }
  for (const int fd : setup.closed) {
    close(fd);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : setup.ignored) {
    sigaction(signal, &ignore, nullptr);
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : setup.blocked) {
    sigaddset(&blocked, signal);
  }
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  for (const int signal : setup.pending) {
    raise(signal);
  }
  if (setup.processGroup != 0 && setup.terminal.empty()) {
    setpgid(0, setup.processGroup < 0 ? 0 : setup.processGroup);
  }
  close_range(3, ~0U, 0);
  for (const int fd : setup.extraOpen) {
    OpenOnNull(fd);
  }
  if ((setup.withoutDevNull && !HideDevices()) ||
      (!setup.filesInPlace.empty() && !PutFilesInPlace(setup.filesInPlace))) {
    _exit(125);
  }
  // Last, so that nothing of the setup is held to them.
  for (const auto& [resource, limit] : setup.limits) {
    const rlimit both{limit, limit};
    setrlimit(resource, &both);
  }
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

ProgramEnd AwaitEnd(pid_t child, int limitMs) {
  ProgramEnd end;
  if (child <= 0) {
    // waitpid would take any child, and kill every process.
    return end;
  }
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; ended == 0 && waited < limitMs; waited += 10) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return end;
  }
  if (ended > 0 && WIFEXITED(status)) {
    end.exitStatus = WEXITSTATUS(status);
  } else if (ended > 0 && WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments) {
  return RunProgram(program, arguments, ChildSetup{}, nullptr);
}

ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         ChildSetup setup,
                         const std::function<int(pid_t)>& beforeEachLook) {
  ProgramResult result;
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    return result;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  setup.outFd = outPipe[1];
  setup.errFd = errPipe[1];
  const pid_t child = SpawnProgram(program, arguments, setup);
  close(outPipe[1]);
  close(errPipe[1]);
  if (child <= 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  pollfd watch[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    const int lookMs = beforeEachLook ? beforeEachLook(child) : 1000;
    if (poll(watch, 2, lookMs) <= 0) {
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
  result.signal = result.killedBySignal ? WTERMSIG(status) : 0;
  return result;
}
