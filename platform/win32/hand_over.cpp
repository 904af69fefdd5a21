// The copy learns its order from two environment variables, which it
// clears at once: the order itself, and the values of the two process
// handles it inherited, the tool's and the manager's ("0" for none). Only
// those handles and the log's are passed on, where Windows takes a list of
// them; the device socket is never inheritable (network.cpp).
#include "platform/win32/hand_over.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/test_hooks.h"

namespace platform {

namespace {

constexpr wchar_t kOrderVariable[] = L"QUENNWICK_RESTORE_ORDER";
constexpr wchar_t kAwaitVariable[] = L"QUENNWICK_RESTORE_AFTER";
constexpr wchar_t kLogName[] = L"Quennwick-restore.log";
constexpr DWORD kLongestPath = 32768;

std::wstring programForTests;

std::wstring OwnProgram() {
  if (!programForTests.empty()) {
    return programForTests;
  }
  std::wstring path(kLongestPath, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
  path.resize(length < kLongestPath ? length : 0);
  return path;
}

HANDLE InheritableProcessHandle(HANDLE source) {
  HANDLE copy = nullptr;
  return DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(),
                         &copy, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                         TRUE, 0) != 0
             ? copy
             : nullptr;
}

HANDLE OpenLog() {
  wchar_t directory[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) {
    return INVALID_HANDLE_VALUE;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  return CreateFileW((std::wstring(directory) + kLogName).c_str(),
                     GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool StartCopy(const std::wstring& program, std::vector<HANDLE> handles,
               HANDLE log) {
  std::wstring commandLine = L"\"" + program + L"\"";
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  const bool listed =
      size > 0 &&
      InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0 &&
      UpdateProcThreadAttribute(
          attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
          handles.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.lpAttributeList = listed ? attributes : nullptr;
  if (log != INVALID_HANDLE_VALUE) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = log;
    startup.StartupInfo.hStdError = log;
  }
  // No console, and a process group of its own, so that neither the close
  // nor a Ctrl+C reaches it.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION started{};
  // Out of the tool's job where the job allows it, so that a terminal that
  // ends its job as it closes does not end the copy with it.
  bool ok =
      CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                     TRUE, flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr,
                     &startup.StartupInfo, &started) != 0;
  if (!ok) {
    ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                        TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                        &started) != 0;
  }
  if (listed) {
    DeleteProcThreadAttributeList(attributes);
  }
  if (ok) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  return ok;
}

std::wstring HandleText(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

std::wstring Variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

// The handle that `text` gives the value of, if it is a process's;
// nullptr otherwise.
HANDLE ProcessHandle(const std::wstring& text) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of(L"0123456789") != std::wstring::npos) {
    return nullptr;
  }
  // The value that HandleText wrote in the process that started this one.
  const auto value = static_cast<std::uintptr_t>(std::stoull(text));
  auto* const handle =
      reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
  return handle != nullptr && GetProcessId(handle) != 0 ? handle : nullptr;
}

}  // namespace

bool HandOverTheRestore(const std::wstring& order, HANDLE manager) {
  const std::wstring program = OwnProgram();
  HANDLE tool = InheritableProcessHandle(GetCurrentProcess());
  HANDLE managerCopy =
      manager == nullptr ? nullptr : InheritableProcessHandle(manager);
  HANDLE log = INVALID_HANDLE_VALUE;
  bool started = false;
  if (!program.empty() && tool != nullptr &&
      (manager == nullptr || managerCopy != nullptr)) {
    log = OpenLog();
    std::vector<HANDLE> handles{tool};
    if (managerCopy != nullptr) {
      handles.push_back(managerCopy);
    }
    if (log != INVALID_HANDLE_VALUE) {
      handles.push_back(log);
    }
    SetEnvironmentVariableW(kOrderVariable, order.c_str());
    SetEnvironmentVariableW(
        kAwaitVariable,
        (HandleText(tool) + L"," + HandleText(managerCopy)).c_str());
    started = StartCopy(program, handles, log);
    SetEnvironmentVariableW(kOrderVariable, nullptr);
    SetEnvironmentVariableW(kAwaitVariable, nullptr);
  }
  for (HANDLE handle : {tool, managerCopy, log}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  return started;
}

bool TakeHandedOverRestore(std::wstring* order) {
  const std::wstring ordered = Variable(kOrderVariable);
  const std::wstring after = Variable(kAwaitVariable);
  if (ordered.empty() && after.empty()) {
    return false;
  }
  // Nothing that this process starts may take them for its own.
  SetEnvironmentVariableW(kOrderVariable, nullptr);
  SetEnvironmentVariableW(kAwaitVariable, nullptr);
  const std::size_t comma = after.find(L',');
  if (ordered.empty() || comma == std::wstring::npos) {
    return false;
  }
  const std::wstring managerText = after.substr(comma + 1);
  HANDLE tool = ProcessHandle(after.substr(0, comma));
  HANDLE manager = managerText == L"0" ? nullptr : ProcessHandle(managerText);
  if (tool == nullptr || (managerText != L"0" && manager == nullptr)) {
    return false;
  }
  const HANDLE both[] = {tool, manager};
  const DWORD waited =
      WaitForMultipleObjects(manager == nullptr ? 1 : 2, both, TRUE, INFINITE);
  CloseHandle(tool);
  if (manager != nullptr) {
    CloseHandle(manager);
  }
  *order = waited < WAIT_OBJECT_0 + 2 ? ordered : std::wstring();
  return true;
}

void HandOverToProgramForTests(const std::wstring& program) {
  programForTests = program;
}

}  // namespace platform
