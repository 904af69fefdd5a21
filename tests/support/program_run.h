// Runs a program to its end with its output captured, for at most 60 s.
#ifndef QUENNWICK_TESTS_SUPPORT_PROGRAM_RUN_H
#define QUENNWICK_TESTS_SUPPORT_PROGRAM_RUN_H

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
  // The exit status as a shell sees it; -1 when it did not end in time.
  int exitStatus = -1;
  bool killedBySignal = false;
  int signal = 0;  // the signal that ended it, or 0
  std::string out;
  std::string err;
};

ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments);

// Starts `program` with `arguments` and the test's environment, its standard
// output on `outFd` and its standard error on `errFd` (-1: the test's own).
// Returns the child's pid, or -1 when it cannot be started.
pid_t SpawnProgram(const std::string& program,
                   const std::vector<std::string>& arguments, int outFd,
                   int errFd);

// What a parent may have done to a program before it starts. Every program
// starts with no descriptor open beyond 0 to 2 unless told, so whatever its
// own children find open is its doing.
struct ChildSetup {
  // Its standard descriptors; -1 keeps the test's own.
  int inFd = -1;
  int outFd = -1;
  int errFd = -1;
  // Standard descriptors it starts without, as after `>&-`.
  std::vector<int> closed;
  // Signals it starts with ignored, as under nohup or a supervisor.
  std::vector<int> ignored;
  // Signals it starts with blocked, and of those, the ones already
  // pending, which exec keeps.
  std::vector<int> blocked;
  std::vector<int> pending;
  // Descriptors it starts with open beyond 0 to 2, each on /dev/null, as
  // a wrapper may leave them.
  std::vector<int> extraOpen;
  // It starts where /dev/null does not exist: a mount namespace of its own
  // with an empty /dev. The start fails with exit status 125 where such a
  // namespace cannot be had.
  bool withoutDevNull = false;
  // Files that it sees in place of others, each {file, what it covers},
  // as /etc/resolv.conf: bind mounts in a mount namespace of its own. The
  // start fails with exit status 125 where that cannot be had.
  std::vector<std::pair<std::string, std::string>> filesInPlace;
  // Resource limits it starts with, each {resource, limit}, soft and hard
  // alike, as `ulimit -n 4` or `ulimit -f` set them.
  std::vector<std::pair<int, rlim_t>> limits;
  // Settings added to the test's environment, each "NAME=value".
  std::vector<std::string> environment;
  // The path of a terminal that it starts in a session of its own with,
  // as its controlling terminal and its standard descriptors, its process
  // group the terminal's foreground; empty: none.
  std::string terminal;
  // 0: the test's process group; -1: a group of its own, led by it; else
  // the group to join.
  pid_t processGroup = 0;
};

pid_t SpawnProgram(const std::string& program,
                   const std::vector<std::string>& arguments,
                   const ChildSetup& setup);

// RunProgram, started with `setup` (its standard output and error become
// the captured ones). `beforeEachLook(child)` is called while the program
// runs, before each wait for its output, and returns how long that wait may
// be, in milliseconds: a caller acts on the running program there.
ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         ChildSetup setup,
                         const std::function<int(pid_t)>& beforeEachLook);

struct ProgramEnd {
  // The exit status as a shell sees it; -1 after a signal or the time limit.
  int exitStatus = -1;
  // The signal that ended it, or 0.
  int signal = 0;
};

// Waits at most `limitMs` for the child to end; kills it when it does not.
ProgramEnd AwaitEnd(pid_t child, int limitMs);

#endif  // QUENNWICK_TESTS_SUPPORT_PROGRAM_RUN_H
