// Starts the configuration manager in the directory that holds it and waits,
// without any time limit, until it has ended.
#ifndef QUENNWICK_LAUNCHER_PROCESS_LAUNCHER_H
#define QUENNWICK_LAUNCHER_PROCESS_LAUNCHER_H

#include <string>

class ProcessLauncherC {
 public:
  explicit ProcessLauncherC(const std::wstring& path);
  ProcessLauncherC(const ProcessLauncherC&) = delete;
  ProcessLauncherC& operator=(const ProcessLauncherC&) = delete;
  ~ProcessLauncherC() = default;

  // Returns -1 when the process cannot be started (a stop request already
  // held among the reasons), otherwise, once it has ended, its exit code as
  // a signed 32-bit value; -1 also when the tool was asked to stop or was
  // interrupted during the wait, whatever that code was.
  int Launch();

  const std::wstring executablePath;
  // executablePath without its last element; may be empty.
  const std::wstring workingDirectory;
};

#endif  // QUENNWICK_LAUNCHER_PROCESS_LAUNCHER_H
