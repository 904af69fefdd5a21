// Windows processes: CreateProcessW with the application name only, no
// inherited handles, the tool's environment, and the given directory.
// While the configuration manager runs, Ctrl+C and Ctrl+Break reach the
// tool's handler below, which keeps the tool waiting so that it can still
// restore the device, and notes them: an interrupted run is no success,
// whatever the manager's exit code. The configuration manager keeps its
// own default handling, since only a NULL handler (ignore) would be
// inherited.
#include <windows.h>

#include <atomic>
#include <new>
#include <string>

#include "platform/platform.h"

namespace platform {

struct StartedProcess {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
};

namespace {

// Set by the handler, which the system runs on a thread of its own.
std::atomic<bool> interrupted{false};

BOOL WINAPI KeepWaiting(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  interrupted = true;
  return TRUE;
}

}  // namespace

StartedProcess* StartProcess(const std::wstring& application,
                             const std::wstring& directory) {
  auto* started = new (std::nothrow) StartedProcess;
  if (started == nullptr) {
    return nullptr;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  // Installed before the start, so that no Ctrl+C falls between the start
  // and the wait.
  interrupted = false;
  SetConsoleCtrlHandler(KeepWaiting, TRUE);
  // An empty directory is passed on as it is, never replaced by the tool's
  // own; the platform decides whether it can start there.
  if (CreateProcessW(application.c_str(), nullptr, nullptr, nullptr, FALSE, 0,
                     nullptr, directory.c_str(), &startup, &information) == 0) {
    SetConsoleCtrlHandler(KeepWaiting, FALSE);
    delete started;
    return nullptr;
  }
  started->process = information.hProcess;
  started->thread = information.hThread;
  return started;
}

// A closed console window ends the tool outright; Ctrl+C and Ctrl+Break
// are held off above and disturb the wait.
bool WaitForProcess(StartedProcess* process) {
  WaitForSingleObject(process->process, INFINITE);
  SetConsoleCtrlHandler(KeepWaiting, FALSE);
  return !interrupted;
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
