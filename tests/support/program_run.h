// Runs a program to its end with its output captured, for at most 60 s.
#ifndef QUENNWICK_TESTS_SUPPORT_PROGRAM_RUN_H
#define QUENNWICK_TESTS_SUPPORT_PROGRAM_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramResult {
  // The exit status as a shell sees it; -1 when it did not end in time.
  int exitStatus = -1;
  bool killedBySignal = false;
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

#endif  // QUENNWICK_TESTS_SUPPORT_PROGRAM_RUN_H
