// Windows processes: CreateProcessW with the application name and, as the
// command line, that name in quotes, no inherited handles, the tool's
// environment, and the given directory, unless that is too long to be a
// current directory. Without a command line Windows would take the
// application name unquoted, and the manager's C runtime would split a
// path with blanks (C:\Program Files\...) into arguments. The start and
// the note of the running manager are one step for the console handler
// (StartRunningManager), so that a closed console never hands the restore
// over to a copy that does not know the manager has started.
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

// Whether `directory` can be a process's current directory, which Windows
// holds to MAX_PATH characters with its trailing backslash and the
// terminating null (SetCurrentDirectory). The check is made here, on the
// full path, so that a relative folder counts from the tool's current
// directory as the start would take it, and no system's own way with a
// longer one decides where the manager runs. An empty directory is left to
// the system, which refuses it.
bool UsableAsCurrentDirectory(const std::wstring& directory) {
  if (directory.empty()) {
    return true;
  }
  const DWORD size = GetFullPathNameW(directory.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return false;
  }
  std::wstring full(size, L'\0');
  const DWORD length =
      GetFullPathNameW(directory.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return false;
  }
  const DWORD withBackslash = full[length - 1] == L'\\' ? length : length + 1;
  return withBackslash < MAX_PATH;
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
  try {
    if (UsableAsCurrentDirectory(directory)) {
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION information{};
      const std::wstring executable = WithBackslashes(application);
      // A file name holds no quote, so the quoted path is one argument.
      std::wstring commandLine = L"\"" + executable + L"\"";
      // An empty directory is passed on as it is, never replaced by the
      // tool's own; the platform decides whether it can start there. A
      // console closed from the start on hands the restore over to a copy
      // that waits for this process too.
      started->process = StartRunningManager([&]() -> HANDLE {
        if (CreateProcessW(executable.c_str(), commandLine.data(), nullptr,
                           nullptr, FALSE, 0, nullptr, directory.c_str(),
                           &startup, &information) == 0) {
          return nullptr;
        }
        started->thread = information.hThread;
        return information.hProcess;
      });
    }
  } catch (const std::bad_alloc&) {
    // Nothing has started: the allocations all come before CreateProcessW.
  }
  if (started->process == nullptr) {
    delete started;
    return nullptr;
  }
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
