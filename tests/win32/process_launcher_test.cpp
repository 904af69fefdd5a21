// ProcessLauncherC with the real Win32 calls and the Windows stand-in
// configuration manager, in a scratch directory under the temporary
// directory and at the root of drive C:.
#include "launcher/process_launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/case_name.h"
#include "tests/win32/build_path.h"

namespace {

std::wstring StandIn() { return WindowsPathOfBuild(QUENNWICK_STAND_IN); }

std::wstring TempDir() {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  return base;
}

std::string Utf8(const std::wstring& text) {
  char bytes[4 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes, sizeof(bytes),
                      nullptr, nullptr);
  return bytes;
}

class Win32LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    directory = TempDir() + L"quennwick launcher " +
                std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(directory.c_str(), nullptr);
    manager = directory + L"\\MANAGER.EXE";
    ASSERT_NE(CopyFileW(StandIn().c_str(), manager.c_str(), FALSE), 0);
    record = directory + L"\\record";
    SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_RECORD", record.c_str());
    SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_EXIT", nullptr);
  }

  void TearDown() override {
    DeleteFileW(manager.c_str());
    DeleteFileW(record.c_str());
    RemoveDirectoryW(directory.c_str());
  }

  // The stand-in's working directory and argument count, as it wrote them.
  std::string Recorded() const {
    std::ifstream in(Utf8(record));
    std::string where;
    std::string count;
    std::getline(in, where);
    std::getline(in, count);
    return where + "|" + count;
  }

  std::wstring directory;
  std::wstring manager;
  std::wstring record;
};

TEST_F(Win32LauncherTest, RunsInTheDirectoryThatHoldsIt) {
  ProcessLauncherC launcher(manager);
  EXPECT_EQ(launcher.workingDirectory, directory);
  EXPECT_EQ(launcher.Launch(), 0);
  EXPECT_EQ(Recorded(), Utf8(directory) + "|1");
}

// The manager's command line must be its path in quotes, so that its C
// runtime finds no arguments in it: with blanks in the folder's name, and
// without (where wine, given no command line, would leave it unquoted).
TEST_F(Win32LauncherTest, CommandLineIsTheQuotedPath) {
  const std::wstring withoutBlanks = TempDir() + L"QUENNWICK-CL-" +
                                     std::to_wstring(GetCurrentProcessId()) +
                                     L".EXE";
  ASSERT_NE(CopyFileW(StandIn().c_str(), withoutBlanks.c_str(), FALSE), 0);
  const std::wstring commandLine = directory + L"\\command line";
  SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_COMMAND_LINE",
                          commandLine.c_str());
  for (const std::wstring& path : {manager, withoutBlanks}) {
    SCOPED_TRACE(Utf8(path));
    const int result = ProcessLauncherC(path).Launch();
    std::ifstream in(Utf8(commandLine), std::ios::binary);
    std::string given;
    std::getline(in, given);
    // Built up in steps: g++ 12 warns of an overlap in "\"" + text + "\"".
    std::string quoted(1, '"');
    quoted += Utf8(path);
    quoted += '"';
    EXPECT_EQ(result, 0);
    EXPECT_EQ(given, quoted);
  }
  SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_COMMAND_LINE", nullptr);
  DeleteFileW(commandLine.c_str());
  DeleteFileW(withoutBlanks.c_str());
}

TEST_F(Win32LauncherTest, ForwardSlashesNameTheSameFileAndFolder) {
  std::wstring typed = manager;
  std::replace(typed.begin(), typed.end(), L'\\', L'/');
  ProcessLauncherC launcher(typed);
  EXPECT_EQ(launcher.workingDirectory, directory);
  EXPECT_EQ(launcher.Launch(), 0);
  EXPECT_EQ(Recorded(), Utf8(directory) + "|1");
}

TEST_F(Win32LauncherTest, ExitCodesComeBackUnchanged) {
  SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_EXIT", L"3");
  EXPECT_EQ(ProcessLauncherC(manager).Launch(), 3);
  SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_EXIT", L"-1073741819");
  EXPECT_EQ(ProcessLauncherC(manager).Launch(), -1073741819);
}

TEST_F(Win32LauncherTest, MissingFileCannotStart) {
  EXPECT_EQ(ProcessLauncherC(directory + L"\\ABSENT.EXE").Launch(), -1);
}

TEST_F(Win32LauncherTest, BareNameGetsAnEmptyDirectoryAndIsRefused) {
  // Even run from the manager's own directory, the empty directory is
  // passed on and the start never falls back to the tool's directory.
  wchar_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  SetCurrentDirectoryW(directory.c_str());
  ProcessLauncherC launcher(L"MANAGER.EXE");
  const int result = launcher.Launch();
  SetCurrentDirectoryW(here);
  EXPECT_EQ(launcher.workingDirectory, L"");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Recorded(), "|");
}

TEST_F(Win32LauncherTest, DriveRootKeepsItsBackslash) {
  const std::wstring atRoot =
      L"C:\\QUENNWICK-" + std::to_wstring(GetCurrentProcessId()) + L".EXE";
  ASSERT_NE(CopyFileW(StandIn().c_str(), atRoot.c_str(), FALSE), 0);
  ProcessLauncherC launcher(atRoot);
  const int result = launcher.Launch();
  DeleteFileW(atRoot.c_str());
  EXPECT_EQ(launcher.workingDirectory, L"C:\\");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Recorded(), "C:\\|1");
}

struct LongFolderCase {
  const char* name;
  // Characters in the folder's full path, without the trailing backslash.
  std::size_t length;
  // The folder named from the current directory, the test's folder, so
  // that only its full path is that long.
  bool relative;
  bool started;
};

const LongFolderCase kLongFolders[] = {
    // With its trailing backslash and the null, MAX_PATH: the longest a
    // current directory can be.
    {"FolderOf258Starts", 258, false, true},
    {"FolderOf259IsRefused", 259, false, false},
    {"RelativeFolderOf259IsRefused", 259, true, false},
};

class Win32LongFolderTest : public Win32LauncherTest,
                            public testing::WithParamInterface<LongFolderCase> {
};

// A folder that cannot be a process's current directory is refused before
// the start, also where a relative path hides its length. The platform
// call takes the folder apart from the program, so the folder is tried
// with a program of a short path: Windows and wine hold a program's own
// path to MAX_PATH as well, which one inside such a folder always reaches.
TEST_P(Win32LongFolderTest, FolderTooLongToRunInIsRefused) {
  const LongFolderCase& c = GetParam();
  // Made through \\?\, which lifts MAX_PATH from the calls themselves.
  std::vector<std::wstring> folders;
  std::wstring folder = directory;
  while (folder.size() < c.length) {
    const std::size_t left = c.length - folder.size() - 1;
    std::size_t part = std::min<std::size_t>(left, 100);
    // A single character left over could not be a folder of its own.
    part -= left - part == 1 ? 1 : 0;
    folder += L"\\" + std::wstring(part, L'q');
    folders.push_back(L"\\\\?\\" + folder);
    CreateDirectoryW(folders.back().c_str(), nullptr);
  }
  ASSERT_EQ(folder.size(), c.length);

  wchar_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  SetCurrentDirectoryW(directory.c_str());
  platform::StartedProcess* process = platform::StartProcess(
      manager, c.relative ? L"." + folder.substr(directory.size()) : folder);
  SetCurrentDirectoryW(here);
  if (process != nullptr) {
    EXPECT_TRUE(platform::WaitForProcess(process));
    platform::ReleaseProcess(process);
  }
  for (auto made = folders.rbegin(); made != folders.rend(); ++made) {
    RemoveDirectoryW(made->c_str());
  }
  EXPECT_EQ(process != nullptr, c.started);
  EXPECT_EQ(Recorded(), c.started ? Utf8(folder) + "|1" : "|");
}

INSTANTIATE_TEST_SUITE_P(Table, Win32LongFolderTest,
                         testing::ValuesIn(kLongFolders), CaseName());

// Ctrl+C while the manager runs reaches the tool's console handler, held
// since the first request, which keeps the tool waiting and counts the run
// as interrupted, although this
// manager ignores it and exits 0. Wine gives a program a console only on
// a terminal, so the test runs once more under a pseudo-terminal
// (tests.cmake), and skips where there is no console.
TEST_F(Win32LauncherTest, CtrlCDuringTheWaitIsAFailure) {
  if (GetConsoleWindow() == nullptr) {
    GTEST_SKIP() << "no console to send Ctrl+C in";
  }
  // As after the run's first request, which the launch always follows.
  platform::HoldStopRequests();
  SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_ACTION", L"interrupt-console");
  const int result = ProcessLauncherC(manager).Launch();
  SetEnvironmentVariableW(L"QUENNWICK_STAND_IN_ACTION", nullptr);
  EXPECT_EQ(result, -1);
}

}  // namespace
