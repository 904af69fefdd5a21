// Stands in for the configuration manager. It takes no arguments; the
// environment tells it what to do:
//   QUENNWICK_STAND_IN_RECORD  file to which it writes its working directory
//                              (UTF-8) and its argument count, one per line,
//                              and on POSIX the number of descriptors it
//                              inherited beyond the standard three, its
//                              process id, its argv[0] and its PWD
//   QUENNWICK_STAND_IN_COMMAND_LINE Windows only: file to which it writes
//                              the command line it was given (UTF-8)
//   QUENNWICK_STAND_IN_ENVIRONMENT Windows only: file to which it writes
//                              its environment block, one entry a line
//                              in the block's order (UTF-8)
//   QUENNWICK_STAND_IN_HANDLES Windows only: file to which it writes the
//                              kind of its standard input, output and
//                              error, "char disk disk" (GetFileType: disk,
//                              char, pipe, unknown; none for no handle)
//   QUENNWICK_STAND_IN_EXIT    its exit code (default 0)
//   QUENNWICK_STAND_IN_ACTION  POSIX only: "interrupt-parent": SIGINT to its
//                              parent, as Ctrl+C would, then exit;
//                              "terminate-self": SIGTERM to itself;
//                              "await-stop": catch SIGHUP, SIGTERM and
//                              SIGINT, each unless it started ignored,
//                              unblock them and wait for one, then exit;
//                              "await-death": wait with the handling it
//                              started with, so that a signal may end it
//                              (Windows too: a plain wait);
//                              "stop-then-await-death": stop itself with
//                              SIGSTOP first, as a write to a tostop
//                              terminal would;
//                              "child-stops-the-group-then-await-death":
//                              a child of its own sends SIGTTOU to their
//                              process group, as its write to a tostop
//                              terminal would, and is waited for first;
//                              "ignore-for-a-while": ignore SIGHUP, SIGTERM
//                              and SIGINT while it waits, then exit;
//                              "take-the-terminal": become the foreground
//                              of its controlling terminal in a process
//                              group of its own, which moves its parent to
//                              the background, then exit
//                              Windows: "interrupt-console": Ctrl+C to every
//                              process of its console, as the keyboard
//                              would, itself ignoring it, then exit
//   QUENNWICK_STAND_IN_WAIT_MS how long the waiting actions wait
//                              at most (default 20000)
//   QUENNWICK_STAND_IN_SIGNALS POSIX only: file to which it writes how it
//                              started, "HUP=default INT=ignored ...
//                              blocked=HUP,TERM" (blocked= lists what was
//                              blocked), then, when waiting, "waiting" and,
//                              when awaiting a stop, "got HUP", "got TERM"
//                              or "got INT"
// The same source builds the Windows stand-in, which the tests run under
// wine.
#include <cstdlib>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <thread>
#endif

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string WorkingDirectory() {
#ifdef _WIN32
  wchar_t here[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
  if (length == 0 || length >= MAX_PATH) {
    return "?";
  }
  char bytes[4 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, here, -1, bytes, sizeof(bytes), nullptr,
                      nullptr);
  return bytes;
#else
  char here[4096] = {};
  return getcwd(here, sizeof(here)) != nullptr ? here : "?";
#endif
}

#ifdef _WIN32
std::string Utf8(const wchar_t* text) {
  char bytes[32768] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof(bytes), nullptr,
                      nullptr);
  return bytes;
}

const char* HandleKind(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return "none";
  }
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    default:
      return "unknown";
  }
}
#endif

#ifndef _WIN32
int InheritedDescriptors() {
  int count = 0;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) {
      ++count;
    }
  }
  return count;
}
#endif

#ifndef _WIN32
struct NamedSignal {
  int number;
  const char* name;
};

constexpr NamedSignal kWatched[] = {
    {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGTERM, "TERM"},
    {SIGPIPE, "PIPE"}, {SIGTTOU, "TTOU"}, {SIGXFSZ, "XFSZ"}, {SIGCHLD, "CHLD"}};

// The signals that the waiting actions catch or ignore.
constexpr int kStops[] = {SIGHUP, SIGTERM, SIGINT};

volatile sig_atomic_t stopSignal = 0;

extern "C" void NoteStop(int signal) { stopSignal = signal; }

const char* SignalName(int signal) {
  const auto* found = std::find_if(std::begin(kWatched), std::end(kWatched),
                                   [signal](const NamedSignal& watched) {
                                     return watched.number == signal;
                                   });
  return found == std::end(kWatched) ? "?" : found->name;
}

bool StartedIgnored(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

std::string HowItStarted() {
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, nullptr, &blocked);
  std::string text;
  std::string blockedNames;
  for (const NamedSignal& watched : kWatched) {
    text += std::string(watched.name) + "=" +
            (StartedIgnored(watched.number) ? "ignored " : "default ");
    if (sigismember(&blocked, watched.number) == 1) {
      blockedNames += blockedNames.empty() ? "" : ",";
      blockedNames += watched.name;
    }
  }
  return text + "blocked=" + blockedNames;
}

void Note(const std::string& line) {
  const std::string file = Setting("QUENNWICK_STAND_IN_SIGNALS");
  if (file.empty()) {
    return;
  }
  std::ofstream(file, std::ios::binary | std::ios::app) << line << "\n";
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Waits until a stop has been noted or the time is up.
void Wait() {
  const std::string setting = Setting("QUENNWICK_STAND_IN_WAIT_MS");
  const int limitMs = setting.empty() ? 20000 : std::atoi(setting.c_str());
  Note("waiting");
  for (int waited = 0; stopSignal == 0 && waited < limitMs; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void AwaitStop() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStops) {
    if (!StartedIgnored(signal)) {
      Handle(signal, NoteStop);
      sigaddset(&stops, signal);
    }
  }
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  Wait();
  if (stopSignal != 0) {
    Note(std::string("got ") + SignalName(stopSignal));
  }
}

void IgnoreForAWhile() {
  for (const int signal : kStops) {
    Handle(signal, SIG_IGN);
  }
  Wait();
}

// The terminal is its standard output. tcsetpgrp from what is now a
// background group would stop it, unless SIGTTOU is ignored.
void TakeTheTerminal() {
  Handle(SIGTTOU, SIG_IGN);
  if (setpgid(0, 0) == 0 && tcsetpgrp(STDOUT_FILENO, getpgrp()) == 0) {
    Note("took the terminal");
  }
}
#endif

void Act(const std::string& action) {
#ifndef _WIN32
  if (action == "interrupt-parent") {
    kill(getppid(), SIGINT);
    // Give the signal time to reach the parent while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else if (action == "terminate-self") {
    raise(SIGTERM);
  } else if (action == "await-stop") {
    AwaitStop();
  } else if (action == "await-death") {
    Wait();
  } else if (action == "stop-then-await-death") {
    // As a manager that a write to a `stty tostop` terminal has stopped.
    Note("waiting");
    kill(getpid(), SIGSTOP);
    Wait();
  } else if (action == "child-stops-the-group-then-await-death") {
    // A launcher whose program writes to a `stty tostop` terminal: the
    // whole group stops, and the launcher waits for its program.
    Note("waiting");
    const pid_t child = fork();
    if (child == 0) {
      kill(0, SIGTTOU);
      _exit(0);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Wait();
  } else if (action == "ignore-for-a-while") {
    IgnoreForAWhile();
  } else if (action == "take-the-terminal") {
    TakeTheTerminal();
  }
#else
  if (action == "interrupt-console") {
    SetConsoleCtrlHandler(nullptr, TRUE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    // Give the event time to reach the parent while it waits.
    Sleep(300);
  } else if (action == "await-death") {
    const std::string setting = Setting("QUENNWICK_STAND_IN_WAIT_MS");
    Sleep(static_cast<DWORD>(setting.empty() ? 20000
                                             : std::atoi(setting.c_str())));
  }
#endif
}

}  // namespace

int main(int argc, const char* const argv[]) {
  const std::string record = Setting("QUENNWICK_STAND_IN_RECORD");
  if (!record.empty()) {
#ifndef _WIN32
    // Counted before the record itself is opened.
    const int inherited = InheritedDescriptors();
#endif
    std::ofstream out(record, std::ios::binary);
    out << WorkingDirectory() << "\n" << argc << "\n";
#ifndef _WIN32
    const char* const pwd = std::getenv("PWD");
    out << inherited << "\n"
        << getpid() << "\n"
        << argv[0] << "\n"
        << (pwd == nullptr ? "" : pwd) << "\n";
#endif
  }
#ifdef _WIN32
  static_cast<void>(argv);
  const std::string commandLineFile =
      Setting("QUENNWICK_STAND_IN_COMMAND_LINE");
  if (!commandLineFile.empty()) {
    std::ofstream(commandLineFile, std::ios::binary) << Utf8(GetCommandLineW());
  }
  const std::string environmentFile = Setting("QUENNWICK_STAND_IN_ENVIRONMENT");
  if (!environmentFile.empty()) {
    std::ofstream out(environmentFile, std::ios::binary);
    wchar_t* const block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
      out << Utf8(entry) << "\n";
    }
    FreeEnvironmentStringsW(block);
  }
  const std::string handlesFile = Setting("QUENNWICK_STAND_IN_HANDLES");
  if (!handlesFile.empty()) {
    std::ofstream(handlesFile, std::ios::binary)
        << HandleKind(STD_INPUT_HANDLE) << " " << HandleKind(STD_OUTPUT_HANDLE)
        << " " << HandleKind(STD_ERROR_HANDLE) << "\n";
  }
#endif
#ifndef _WIN32
  Note(HowItStarted());
#endif
  Act(Setting("QUENNWICK_STAND_IN_ACTION"));
  const std::string exitCode = Setting("QUENNWICK_STAND_IN_EXIT");
  return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}
