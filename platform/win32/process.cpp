// Windows processes: CreateProcessW with the application name only, no
// inherited handles, the tool's environment, and the given directory.
// Ctrl+C and Ctrl+Break during the wait reach the tool's console handler
// (stop_requests.cpp), which keeps the tool waiting so that it can still
// restore the device, and notes them: an interrupted run is no success,
// whatever the manager's exit code. The configuration manager keeps its
// own default handling, since only a NULL handler (ignore) would be
// inherited.
#include <winsock2.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>

#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/win32/stop_requests.h"

namespace platform {

struct StartedProcess {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
};

StartedProcess* StartProcess(const std::wstring& application,
                             const std::wstring& directory) {
  // A stop asked for before the start: the manager is not started.
  if (StopRequested()) {
    return nullptr;
  }
  auto* started = new (std::nothrow) StartedProcess;
  if (started == nullptr) {
    return nullptr;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  // An empty directory is passed on as it is, never replaced by the tool's
  // own; the platform decides whether it can start there.
  if (CreateProcessW(application.c_str(), nullptr, nullptr, nullptr, FALSE, 0,
                     nullptr, directory.c_str(), &startup, &information) == 0) {
    delete started;
    return nullptr;
  }
  started->process = information.hProcess;
  started->thread = information.hThread;
  // A console closed from here on hands the restore over to a copy that
  // waits for this process too.
  NoteRunningManager(started->process);
  return started;
}

bool WaitForProcess(StartedProcess* process) {
  WaitForSingleObject(process->process, INFINITE);
  NoteRunningManager(nullptr);
  return !StopRequested();
}

bool GetProcessExitCode(const StartedProcess* process,
                        std::uint32_t* exitCode) {
  DWORD code = 0;
  if (GetExitCodeProcess(process->process, &code) == 0) {
    return false;
  }
  *exitCode = code;
  return true;
}

void ReleaseProcess(StartedProcess* process) {
  CloseHandle(process->process);
  CloseHandle(process->thread);
  delete process;
}

}  // namespace platform
