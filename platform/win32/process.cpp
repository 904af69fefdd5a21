// Windows processes: CreateProcessW with the application name and, as the
// command line, that name in quotes, no inherited handles, the tool's
// environment, and the given directory. Without a command line Windows
// would take the application name unquoted, and the manager's C runtime
// would split a path with blanks (C:\Program Files\...) into arguments.
// Ctrl+C and Ctrl+Break during the wait reach the tool's console handler
// (stop_requests.cpp), which keeps the tool waiting so that it can still
// restore the device, and notes them: an interrupted run is no success,
// whatever the manager's exit code. The configuration manager keeps its
// own default handling, since only a NULL handler (ignore) would be
// inherited.
#include <winsock2.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>

#include <algorithm>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/win32/stop_requests.h"

namespace platform {

struct StartedProcess {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  // The wait saw the process end; its exit code can be read.
  bool ended = false;
};

namespace {

// A path typed with forward slashes, as on other systems, names the same
// file and folder with backslashes.
std::wstring WithBackslashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

}  // namespace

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
  const std::wstring executable = WithBackslashes(application);
  // A file name holds no quote, so the quoted path is one argument.
  std::wstring commandLine = L"\"" + executable + L"\"";
  // An empty directory is passed on as it is, never replaced by the tool's
  // own; the platform decides whether it can start there.
  if (CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr,
                     FALSE, 0, nullptr, directory.c_str(), &startup,
                     &information) == 0) {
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

// A wait that fails (a handle the system no longer takes) must not pass as
// a manager that ended: the run fails then, and its exit code is unknown.
bool WaitForProcess(StartedProcess* process) {
  process->ended =
      WaitForSingleObject(process->process, INFINITE) == WAIT_OBJECT_0;
  NoteRunningManager(nullptr);
  return process->ended && !StopRequested();
}

bool GetProcessExitCode(const StartedProcess* process,
                        std::uint32_t* exitCode) {
  DWORD code = 0;
  if (!process->ended || GetExitCodeProcess(process->process, &code) == 0) {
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
