#include "launcher/process_launcher.h"

#include <cstdint>

#include "platform/platform.h"

ProcessLauncherC::ProcessLauncherC(const std::wstring& path)
    : executablePath(path),
      workingDirectory(platform::RemoveLastPathElement(path)) {}

int ProcessLauncherC::Launch() {
  platform::ProcessHandles handles;
  if (!platform::StartProcess(executablePath, workingDirectory, &handles)) {
    return -1;
  }
  const bool undisturbed = platform::WaitForProcess(&handles);
  // An exit code the platform cannot tell counts as 0.
  std::uint32_t exitCode = 0;
  platform::GetProcessExitCode(handles, &exitCode);
  platform::CloseProcessHandles(&handles);
  // A run that was asked to stop is no success, whatever the manager said.
  return undisturbed ? static_cast<std::int32_t>(exitCode) : -1;
}
