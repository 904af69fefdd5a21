#include "launcher/process_launcher.h"

#include <cstdint>

#include "platform/platform.h"

ProcessLauncherC::ProcessLauncherC(const std::wstring& path)
    : executablePath(path),
      workingDirectory(platform::RemoveLastPathElement(path)) {}

int ProcessLauncherC::Launch() {
  platform::StartedProcess* process =
      platform::StartProcess(executablePath, workingDirectory);
  if (process == nullptr) {
    return -1;
  }
  const bool undisturbed = platform::WaitForProcess(process);
  // An exit code the platform cannot tell counts as 0.
  std::uint32_t exitCode = 0;
  platform::GetProcessExitCode(process, &exitCode);
  platform::ReleaseProcess(process);
  // A run that was asked to stop is no success, whatever the manager said.
  return undisturbed ? static_cast<std::int32_t>(exitCode) : -1;
}
