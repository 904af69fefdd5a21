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
  std::uint32_t exitCode = 0;
  const bool known = platform::GetProcessExitCode(process, &exitCode);
  platform::ReleaseProcess(process);
  // An exit code the platform cannot tell is no success, and neither is a
  // run that was asked to stop, whatever the manager said.
  return known && undisturbed ? static_cast<std::int32_t>(exitCode) : -1;
}
