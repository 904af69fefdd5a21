// Windows processes: CreateProcessW with the application name only, no
// inherited handles, the tool's environment, and the given directory.
// While the configuration manager runs, Ctrl+C and Ctrl+Break reach the
// tool's handler below, which keeps the tool waiting so that it can still
// restore the device; the configuration manager keeps its own default
// handling, since only a NULL handler (ignore) would be inherited.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

BOOL WINAPI KeepWaiting(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// platform.h carries handles as integers, so that the core never sees a
// Windows type.
HANDLE Native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

bool StartProcess(const std::wstring& application,
                  const std::wstring& directory, ProcessHandles* handles) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  // Installed before the start, so that no Ctrl+C falls between the start
  // and the wait.
  SetConsoleCtrlHandler(KeepWaiting, TRUE);
  // An empty directory is passed on as it is, never replaced by the tool's
  // own; the platform decides whether it can start there.
  if (CreateProcessW(application.c_str(), nullptr, nullptr, nullptr, FALSE, 0,
                     nullptr, directory.c_str(), &startup, &started) == 0) {
    SetConsoleCtrlHandler(KeepWaiting, FALSE);
    return false;
  }
  handles->process = reinterpret_cast<std::intptr_t>(started.hProcess);
  handles->thread = reinterpret_cast<std::intptr_t>(started.hThread);
  handles->waitStatus = 0;
  return true;
}

// Nothing asks the tool itself to stop here: Ctrl+C is held off above, and
// a closed console window ends the tool outright.
bool WaitForProcess(ProcessHandles* handles) {
  WaitForSingleObject(Native(handles->process), INFINITE);
  SetConsoleCtrlHandler(KeepWaiting, FALSE);
  return true;
}

bool GetProcessExitCode(const ProcessHandles& handles,
                        std::uint32_t* exitCode) {
  DWORD code = 0;
  if (GetExitCodeProcess(Native(handles.process), &code) == 0) {
    return false;
  }
  *exitCode = code;
  return true;
}

void CloseProcessHandles(ProcessHandles* handles) {
  CloseHandle(Native(handles->process));
  CloseHandle(Native(handles->thread));
  handles->process = 0;
  handles->thread = 0;
}

}  // namespace platform
