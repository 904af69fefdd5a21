// Probes of the hand-over's log and of the copy's variables: what a log
// that moves keeps, and what a run that only looks like a copy does with
// its output and with the file its variables name.
#include <gtest/gtest.h>
#include <winsock2.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/test_hooks.h"
#include "platform/win32/restore_log.h"
#include "platform/win32/session_end.h"
#include "tests/win32/build_path.h"

namespace {

const std::string kInAJobNote =
    "Closing the terminal may end this restore: it runs in the terminal's "
    "job.\nIf this log ends before \"The configuration could not be done.\", "
    "the device may still be prepared: run the recovery (see \"The recovery\" "
    "in README.txt).\n";

std::string FileText(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::wstring ScratchFolder(const wchar_t* name) {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  std::wstring folder = std::wstring(base) + L"quennwick probe " + name + L" " +
                        std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// The run that hands over writes the job note into the log before the copy
// runs; the copy keeps only its own writes for a move.
TEST(ReviewProbe, MovedLogKeepsTheJobNote) {
  const std::wstring folder = ScratchFolder(L"move");
  const std::wstring local = folder + L"\\local";
  CreateDirectoryW(local.c_str(), nullptr);
  CreateDirectoryW((local + L"\\Temp").c_str(), nullptr);
  SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
  const std::wstring name = L"Quennwick-restore-20270103-101500-9.log";
  const std::wstring first = folder + L"\\" + name;
  std::ofstream(first.c_str(), std::ios::binary) << kInAJobNote;
  HANDLE refusing =
      CreateFileW(first.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(refusing, INVALID_HANDLE_VALUE);
  platform::WriteOutputToRestoreLog(refusing, first);
  platform::WriteStandardOutput("Removing\n", 9);
  platform::StopWritingToRestoreLogForTests();
  CloseHandle(refusing);
  EXPECT_EQ(FileText(local + L"\\Temp\\" + name), kInAJobNote + "Removing\n");
}

struct Captured {
  DWORD code = STILL_ACTIVE;
  std::string out;
  std::string err;
};

// Runs Quennwick.exe with no arguments and `settings` added to the
// environment; its output and error go to two files, or output to a
// handle that refuses writes when `refuseOutput`.
Captured RunTool(const std::wstring& folder,
                 const std::vector<std::wstring>& settings, bool refuseOutput) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring outPath = folder + L"\\out.txt";
  const std::wstring errPath = folder + L"\\err.txt";
  std::ofstream(outPath.c_str()) << "";
  HANDLE out =
      CreateFileW(outPath.c_str(), refuseOutput ? GENERIC_READ : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err =
      CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inheritable,
                          OPEN_EXISTING, 0, nullptr);
  for (const std::wstring& setting : settings) {
    const std::size_t equals = setting.find(L'=');
    SetEnvironmentVariableW(setting.substr(0, equals).c_str(),
                            setting.substr(equals + 1).c_str());
  }
  const std::wstring program = WindowsPathOfBuild(QUENNWICK_EXE);
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started{};
  Captured captured;
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                     TRUE, 0, nullptr, nullptr, &startup, &started) != 0) {
    WaitForSingleObject(started.hProcess, 30000);
    GetExitCodeProcess(started.hProcess, &captured.code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  for (const std::wstring& setting : settings) {
    SetEnvironmentVariableW(setting.substr(0, setting.find(L'=')).c_str(),
                            nullptr);
  }
  for (HANDLE handle : {out, err, in}) {
    CloseHandle(handle);
  }
  captured.out = FileText(outPath);
  captured.err = FileText(errPath);
  return captured;
}

// A run that is no copy, whatever variables it was started with, writes
// its usage to standard error and nothing to standard output.
TEST(ReviewProbe, StrayVariablesLeaveTheRunsOutputAlone) {
  const std::wstring folder = ScratchFolder(L"stray");
  const Captured plain = RunTool(folder, {}, false);
  const Captured stray =
      RunTool(folder,
              {L"QUENNWICK_RESTORE_ORDER=junk",
               L"QUENNWICK_RESTORE_LOG=" + folder + L"\\victim.txt"},
              false);
  EXPECT_EQ(plain.out, "");
  EXPECT_NE(plain.err, "");
  EXPECT_EQ(stray.out, plain.out);
  EXPECT_EQ(stray.err, plain.err);
}

// Nor does it delete the file that such a variable names when its output
// cannot be written.
TEST(ReviewProbe, StrayVariablesDeleteNothing) {
  const std::wstring folder = ScratchFolder(L"victim");
  const std::wstring local = folder + L"\\local";
  CreateDirectoryW(local.c_str(), nullptr);
  CreateDirectoryW((local + L"\\Temp").c_str(), nullptr);
  const std::wstring victim = folder + L"\\victim.txt";
  std::ofstream(victim.c_str()) << "precious\n";
  RunTool(folder,
          {L"QUENNWICK_RESTORE_ORDER=junk", L"QUENNWICK_RESTORE_LOG=" + victim,
           L"LOCALAPPDATA=" + local},
          true);
  EXPECT_EQ(FileText(victim), "precious\n");
  EXPECT_EQ(GetFileAttributesW((local + L"\\Temp\\victim.txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// The window that holds a session's end is made before the first request
// goes out: that request must not wait long for it.
TEST(ReviewProbe, WindowDelaysTheFirstRequestLittle) {
  const auto before = std::chrono::steady_clock::now();
  platform::GuardSessionEnd();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - before);
  platform::EndSessionGuard();
  std::printf("GuardSessionEnd took %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_LT(took.count(), 1000);
}

}  // namespace
