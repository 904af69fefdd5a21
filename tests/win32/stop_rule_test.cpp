// The stop rule on Windows, with Quennwick.exe under wine against a device
// of the test's own: Ctrl+C and Ctrl+Break never cut a run short once the
// device has been touched, and a closed console hands the restore over to
// a copy of the tool that restores once the manager has ended. Ctrl+C
// needs a console, which wine gives only on a terminal, so those cases run
// again under a pseudo-terminal (tests.cmake) and skip elsewhere. Wine
// delivers no close event: a driver program does what the close does.
#include <gtest/gtest.h>
#include <winsock2.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/requests.h"
#include "tests/win32/build_path.h"
#include "tests/win32/winsock_device.h"

namespace {

using namespace requests;
using Clock = std::chrono::steady_clock;

constexpr DWORD kRunLimitMs = 60000;
// Longer than any run of the Ctrl+C cases takes, managers included.
constexpr DWORD kManagerHangMs = 30000;
// A run's exit code -1, as GetExitCodeProcess gives it.
constexpr DWORD kFailed = 0xFFFFFFFFU;

// The whole run's first `count` requests, or (negative) all but those.
std::vector<std::string> PartOfTheRun(int count) {
  const std::vector<std::string> whole = WholeRun();
  return count >= 0
             ? std::vector<std::string>(whole.begin(), whole.begin() + count)
             : std::vector<std::string>(whole.begin() - count, whole.end());
}

const std::vector<std::string> kPreparation = PartOfTheRun(5);
const std::vector<std::string> kRestore = PartOfTheRun(-5);

std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

std::string FileText(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory of the test's own under the temporary directory, with the
// stand-in manager in it as MANAGER.EXE.
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    directory = std::wstring(base) + L"quennwick " + Wide(name) + L" " +
                std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(directory.c_str(), nullptr);
    manager = Path(L"MANAGER.EXE");
    copied = CopyFileW(WindowsPathOfBuild(QUENNWICK_STAND_IN).c_str(),
                       manager.c_str(), FALSE) != 0;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(Path(L"*").c_str(), &found);
    for (bool more = search != INVALID_HANDLE_VALUE; more;
         more = FindNextFileW(search, &found) != 0) {
      DeleteFileW(Path(found.cFileName).c_str());
    }
    FindClose(search);
    RemoveDirectoryW(directory.c_str());
  }
  std::wstring Path(const std::wstring& name) const {
    return directory + L"\\" + name;
  }

  std::wstring directory;
  std::wstring manager;
  bool copied = false;
};

// The test's environment with each "NAME=value" of `settings` in place.
std::vector<wchar_t> EnvironmentWith(
    const std::vector<std::wstring>& settings) {
  std::vector<wchar_t> block;
  wchar_t* const own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    const std::wstring text = entry;
    const bool replaced =
        std::any_of(settings.begin(), settings.end(), [&](const auto& s) {
          return text.compare(0, s.find(L'=') + 1, s, 0, s.find(L'=') + 1) == 0;
        });
    if (!replaced) {
      block.insert(block.end(), text.begin(), text.end());
      block.push_back(L'\0');
    }
  }
  FreeEnvironmentStringsW(own);
  for (const std::wstring& setting : settings) {
    block.insert(block.end(), setting.begin(), setting.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Starts `program` in the test's console with `arguments`, each quoted;
// nullptr when it cannot start.
HANDLE StartProgram(const std::wstring& program,
                    const std::vector<std::wstring>& arguments,
                    const std::vector<std::wstring>& settings) {
  std::wstring commandLine = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    commandLine += L" \"" + argument + L"\"";
  }
  std::vector<wchar_t> environment = EnvironmentWith(settings);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                     FALSE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                     nullptr, &startup, &started) == 0) {
    return nullptr;
  }
  CloseHandle(started.hThread);
  return started.hProcess;
}

// The exit code once it has ended within `limitMs`; STILL_ACTIVE if not.
DWORD AwaitExit(HANDLE process, DWORD limitMs) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process, limitMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process, &code);
  } else {
    TerminateProcess(process, 99);
  }
  CloseHandle(process);
  return code;
}

struct HandOverCase {
  const char* name;
  // The console closes as the device gets this request; empty: as the
  // manager starts, which then runs for 3 s.
  std::string closeAt;
  // What the device got before the copy's restore.
  std::vector<std::string> before;
};

const HandOverCase kHandOvers[] = {
    {"CloseWhileTheManagerRuns", "", kPreparation},
    {"CloseWhileRestoring", kStopForwardingRadio,
     Joined(kPreparation, {kStopForwardingRcl, kStopForwardingRadio})},
    // The first test's outcome is not known yet: the restore is the one
    // that follows a passed test.
    {"CloseWhilePreparing",
     kServiceOn,
     {kRclTo38400, kRadioPortTo38400, kServiceOn}},
};

class Win32HandOverTest : public testing::TestWithParam<HandOverCase> {};

// The closed run ends at once, and its copy restores the device in full,
// only after the run and its manager have ended, writing to its log.
TEST_P(Win32HandOverTest, CopyRestoresOnceTheRunAndItsManagerHaveEnded) {
  const HandOverCase& c = GetParam();
  const Scratch scratch(c.name);
  ASSERT_TRUE(scratch.copied);
  const std::wstring record = scratch.Path(L"record");
  const std::wstring trigger =
      c.closeAt.empty() ? record : scratch.Path(L"close");
  WinsockDevice device([&](const std::string& request) {
    if (request == c.closeAt) {
      std::ofstream(trigger.c_str()) << "close\n";
      // Not answered before the run has gone.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  ASSERT_TRUE(device.Listening());

  HANDLE driver =
      StartProgram(WindowsPathOfBuild(QUENNWICK_CLOSE_DRIVER),
                   {WindowsPathOfBuild(QUENNWICK_EXE), trigger, L"/ip",
                    device.Address(), L"/reboot", L"n", scratch.manager},
                   {L"QUENNWICK_STAND_IN_RECORD=" + record,
                    L"QUENNWICK_STAND_IN_ACTION=await-death",
                    std::wstring(L"QUENNWICK_STAND_IN_WAIT_MS=") +
                        (c.closeAt.empty() ? L"3000" : L"0"),
                    L"TMP=" + scratch.directory, L"TEMP=" + scratch.directory});
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(AwaitExit(driver, kRunLimitMs), kFailed)
      << "4: nothing handed over; 5: no close came";
  const Clock::time_point closedAt = Clock::now();

  const std::vector<std::string> expected = Joined(c.before, kRestore);
  EXPECT_TRUE(device.AwaitRequests(expected.size(), kRunLimitMs));
  EXPECT_EQ(device.Requests(), expected);
  const std::vector<Clock::time_point> times = device.RequestTimes();
  if (c.closeAt.empty() && times.size() > c.before.size()) {
    EXPECT_GE(times[c.before.size()] - closedAt, std::chrono::seconds(2))
        << "the copy did not wait for the manager";
  }
  const std::string sentence = "\nThe configuration could not be done.\n\n";
  std::string log;
  for (int waited = 0; waited < 20000; waited += 100) {
    log = FileText(scratch.Path(L"Quennwick-restore.log"));
    if (log.size() >= sentence.size() &&
        log.compare(log.size() - sentence.size(), sentence.size(), sentence) ==
            0) {
      break;
    }
    Sleep(100);
  }
  EXPECT_EQ(log.rfind(progress::kRemoving, 0), 0U) << log;
  EXPECT_NE(log.find(sentence), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, Win32HandOverTest,
                         testing::ValuesIn(kHandOvers), CaseName());

struct CtrlCCase {
  const char* name;
  // The stand-in's action: "interrupt-console" sends Ctrl+C to the
  // console as it runs.
  const char* managerAction;
  // The test sends two Ctrl+C, 200 ms apart, as the device gets this
  // request; empty: none.
  std::string ctrlCAt;
  // Runs side by side, each interrupted by every Ctrl+C of the console,
  // and rounds of them one after another: under wine, eight managers that
  // send Ctrl+C at once to one console have left a run hanging.
  int runs;
  int rounds;
  // Whether some run's manager started; a run that a Ctrl+C reached
  // while it prepared starts none.
  bool managerRuns;
};

const CtrlCCase kCtrlCs[] = {
    // Enough runs for the race between the manager's end and the
    // handler's thread to show, were it there.
    {"CtrlCDuringTheWait", "interrupt-console", "", 4, 2, true},
    {"TwoCtrlCDuringTheRestore", "", kStopForwardingRadio, 1, 1, true},
    {"TwoCtrlCWhilePreparing", "", kServiceOn, 1, 1, false},
};

BOOL WINAPI OutliveCtrlC(DWORD /*event*/) { return TRUE; }

class Win32CtrlCTest : public testing::TestWithParam<CtrlCCase> {};

// Ends every process that `tool` started and that still runs; returns how
// many there were.
int EndChildrenOf(HANDLE tool) {
  const DWORD parent = GetProcessId(tool);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return 0;
  }
  int ended = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more != 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != parent) {
      continue;
    }
    HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
    if (child != nullptr && TerminateProcess(child, 1) != 0) {
      ++ended;
    }
    if (child != nullptr) {
      CloseHandle(child);
    }
  }
  CloseHandle(snapshot);
  return ended;
}

// One round of `c.runs` side by side; notes whether a manager ran.
void RunSideBySide(const CtrlCCase& c, int round, bool& someManagerRan) {
  struct Run {
    std::unique_ptr<Scratch> scratch;
    std::unique_ptr<WinsockDevice> device;
    HANDLE tool = nullptr;
  };
  std::vector<Run> runs(static_cast<std::size_t>(c.runs));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& run = runs[i];
    run.scratch = std::make_unique<Scratch>(
        std::string(c.name) + std::to_string(round) + "." + std::to_string(i));
    run.device = std::make_unique<WinsockDevice>([&c](const std::string& r) {
      if (r == c.ctrlCAt) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        Sleep(200);
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      }
    });
    ASSERT_TRUE(run.scratch->copied && run.device->Listening());
    run.tool = StartProgram(
        WindowsPathOfBuild(QUENNWICK_EXE),
        {L"/ip", run.device->Address(), L"/reboot", L"n", run.scratch->manager},
        {L"QUENNWICK_STAND_IN_RECORD=" + run.scratch->Path(L"record"),
         L"QUENNWICK_STAND_IN_ACTION=" + Wide(c.managerAction)});
    ASSERT_NE(run.tool, nullptr);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(std::to_string(round) + "." + std::to_string(i));
    // wine now and then leaves a manager that sent Ctrl+C to a console
    // that several managers interrupt at once hanging as it exits, and
    // the run then rightly waits for it without end. Such a manager is
    // ended here, as a user would end it; the run must then still restore.
    if (WaitForSingleObject(runs[i].tool, kManagerHangMs) == WAIT_TIMEOUT &&
        EndChildrenOf(runs[i].tool) > 0) {
      std::printf(
          "stop_rule_test: a manager of run %d.%zu hung under wine "
          "and was ended\n",
          round, i);
    }
    EXPECT_EQ(AwaitExit(runs[i].tool, kRunLimitMs), kFailed);
    EXPECT_EQ(runs[i].device->Requests(), WholeRun());
    someManagerRan =
        someManagerRan ||
        GetFileAttributesW(runs[i].scratch->Path(L"record").c_str()) !=
            INVALID_FILE_ATTRIBUTES;
  }
}

// However many come, the run goes on to the whole restore and fails.
TEST_P(Win32CtrlCTest, RunRestoresInFullAndFails) {
  if (GetConsoleWindow() == nullptr) {
    GTEST_SKIP() << "no console to send Ctrl+C in";
  }
  const CtrlCCase& c = GetParam();
  // The test outlives the console's Ctrl+C; a handler is not inherited, so
  // each run gets its own default handling.
  SetConsoleCtrlHandler(OutliveCtrlC, TRUE);
  bool someManagerRan = false;
  for (int round = 0; round < c.rounds; ++round) {
    RunSideBySide(c, round, someManagerRan);
  }
  EXPECT_EQ(someManagerRan, c.managerRuns);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32CtrlCTest, testing::ValuesIn(kCtrlCs),
                         CaseName());

}  // namespace
