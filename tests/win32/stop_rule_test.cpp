// The stop rule on Windows, with Quennwick.exe under wine against a device
// of the test's own: Ctrl+C and Ctrl+Break never cut a run short once the
// device has been touched, and a closed console hands the restore over to
// a copy of the tool that restores once the manager has ended. Ctrl+C
// needs a console, which wine gives only on a terminal, so those cases run
// again under a pseudo-terminal (tests.cmake) and skip elsewhere. Wine
// delivers no close event: a driver program does what the close does. How
// the copy is started, its environment and standard handles, is looked at
// with the stand-in in the copy's place. A log-off or a shut-down is asked
// for with wineboot, which reaches every program of wine's server, so those
// cases run again alone (tests.cmake) and skip elsewhere.
#include <gtest/gtest.h>
#include <winsock2.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/test_hooks.h"
#include "platform/win32/hand_over.h"
#include "platform/win32/restore_log.h"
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
// Past the 10 s bound on a wait for the device after a stop, and well
// within the second such wait that follows.
constexpr DWORD kLateReplyMs = 14000;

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

// Everything in `folder`, its subfolders too, and the folder itself.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  for (bool more = search != INVALID_HANDLE_VALUE; more;
       more = FindNextFileW(search, &found) != 0) {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") {
      continue;
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveTree(folder + L"\\" + name);
    } else {
      DeleteFileW((folder + L"\\" + name).c_str());
    }
  }
  FindClose(search);
  RemoveDirectoryW(folder.c_str());
}

// The names in `folder` that match `pattern`.
std::vector<std::wstring> FilesIn(const std::wstring& folder,
                                  const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  for (bool more = search != INVALID_HANDLE_VALUE; more;
       more = FindNextFileW(search, &found) != 0) {
    names.emplace_back(found.cFileName);
  }
  FindClose(search);
  return names;
}

// The environment block of this process, one entry an element.
std::vector<std::wstring> OwnEnvironment() {
  std::vector<std::wstring> entries;
  wchar_t* const own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(own);
  return entries;
}

// Sets variables of this process for a test's time, then puts them back.
class ScopedVariables {
 public:
  explicit ScopedVariables(
      const std::vector<std::pair<std::wstring, std::wstring>>& settings) {
    for (const auto& [name, value] : settings) {
      wchar_t old[32768] = {};
      const DWORD length = GetEnvironmentVariableW(name.c_str(), old, 32768);
      saved.emplace_back(name, length > 0, std::wstring(old, length));
      SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;
  ~ScopedVariables() {
    for (const auto& [name, had, value] : saved) {
      SetEnvironmentVariableW(name.c_str(), had ? value.c_str() : nullptr);
    }
  }

 private:
  std::vector<std::tuple<std::wstring, bool, std::wstring>> saved;
};

// A log of the copy's: Quennwick-restore-YYYYMMDD-HHMMSS-PID.log, PID
// that of the process that handed over.
bool IsLogNameOf(const std::wstring& name, DWORD tool) {
  const std::wstring prefix = L"Quennwick-restore-";
  const std::wstring suffix = L"-" + std::to_wstring(tool) + L".log";
  if (name.size() != prefix.size() + 15 + suffix.size() ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::wstring stamp = name.substr(prefix.size(), 15);
  return stamp[8] == L'-' &&
         std::all_of(
             stamp.begin(), stamp.end(),
             [](wchar_t c) { return c == L'-' || (c >= L'0' && c <= L'9'); }) &&
         std::count(stamp.begin(), stamp.end(), L'-') == 1;
}

// When the copy that writes to the log at `path` has ended, which is when
// the log can be opened with no sharing at all: the copy holds it until
// then. Clock::time_point::max() if not within `limitMs`.
Clock::time_point AwaitTheCopysEnd(const std::wstring& path, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 50) {
    HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (alone != INVALID_HANDLE_VALUE) {
      CloseHandle(alone);
      return Clock::now();
    }
    Sleep(50);
  }
  return Clock::time_point::max();
}

// What the copy writes: the restore after a passed first test, and the
// failure sentence; a device that never answers loses it at its first
// request, and the next is echoed but never sent.
std::string CopysLog(bool silentDevice) {
  if (silentDevice) {
    return progress::kRemoving + "\n>>> " + kStopForwardingRcl +
           "\n\r\n--- Response timed out\n>>> " + kStopForwardingRadio +
           "\n\r\n" + errors::kCommunication + "\n" + errors::kFailureSentence;
  }
  const std::string run = progress::AcceptedRun(false);
  return run.substr(run.find(progress::kRemoving)) + errors::kFailureSentence;
}

// The log of a hand-over that failed with `error`.
std::string FailedHandOverLog(DWORD error) {
  return "Quennwick could not hand the restore over (error " +
         std::to_string(error) +
         ").\nThe device stays prepared for the configuration manager.\n"
         "Close the configuration manager, then run the recovery (see \"The "
         "recovery\" in README.txt).\n";
}

// The first lines of a copy's log where it runs in a job.
const std::string kInAJobNote =
    "Closing the terminal may end this restore: it runs in the terminal's "
    "job.\nIf this log ends before \"The configuration could not be done.\", "
    "the device may still be prepared: run the recovery (see \"The recovery\" "
    "in README.txt).\n";

// Whether a viewer may open the log at `path` for anything, itself
// sharing everything, while the copy writes to it.
bool AnyViewerMayOpen(const std::wstring& path) {
  HANDLE viewer =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (viewer == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(viewer);
  return true;
}

// The entries of `environment`, as the stand-in wrote them, that are the
// hand-over's own.
std::vector<std::string> HandOverEntries(const std::string& environment) {
  std::vector<std::string> found;
  std::istringstream lines(environment);
  std::string line;
  const std::string prefix = "QUENNWICK_RESTORE_";
  while (std::getline(lines, line)) {
    std::string head = line.substr(0, prefix.size());
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    if (head == prefix) {
      found.push_back(line);
    }
  }
  return found;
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
  ~Scratch() { RemoveTree(directory); }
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

// Starts `program` in the test's console with `arguments`, each quoted,
// and `flags` for CreateProcessW, its first thread in *thread if asked
// for; nullptr when it cannot start.
HANDLE StartProgram(const std::wstring& program,
                    const std::vector<std::wstring>& arguments,
                    const std::vector<std::wstring>& settings, DWORD flags = 0,
                    HANDLE* thread = nullptr) {
  std::wstring commandLine = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    commandLine += L" \"" + argument + L"\"";
  }
  std::vector<wchar_t> environment = EnvironmentWith(settings);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                     FALSE, CREATE_UNICODE_ENVIRONMENT | flags,
                     environment.data(), nullptr, &startup, &started) == 0) {
    return nullptr;
  }
  if (thread != nullptr) {
    *thread = started.hThread;
  } else {
    CloseHandle(started.hThread);
  }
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
  // The console closes as the device gets this request; empty: once the
  // manager has started, which then runs for 3 s.
  std::string closeAt = {};
  // What the device got before the copy's restore.
  std::vector<std::string> before = {};
  // With closeAt empty: the close comes inside the manager's start, as
  // CreateProcessW returns and before the tool has noted the manager.
  bool closeInTheStart = false;
  // Runs side by side, each closed, with one temporary folder.
  int runs = 1;
  // TMP and TEMP name a folder that does not exist, as GetTempPathW does
  // not check.
  bool temporaryFolderMissing = false;
  // The device takes the copy's connection and never answers there.
  bool silentToTheCopy = false;
};

const HandOverCase kHandOvers[] = {
    {.name = "CloseWhileTheManagerRuns", .before = kPreparation},
    {.name = "CloseWhileRestoring",
     .closeAt = kStopForwardingRadio,
     .before =
         Joined(kPreparation, {kStopForwardingRcl, kStopForwardingRadio})},
    // The first test's outcome is not known yet: the restore is the one
    // that follows a passed test.
    {.name = "CloseWhilePreparing",
     .closeAt = kServiceOn,
     .before = {kRclTo38400, kRadioPortTo38400, kServiceOn}},
    // Between the start and the note the copy would not know the manager,
    // and would restore under it.
    {.name = "CloseAsTheManagerStarts",
     .before = kPreparation,
     .closeInTheStart = true},
    // Each with a log of its own, whole.
    {.name = "TwoRunsClosedAtOnce",
     .closeAt = kStopForwardingRadio,
     .before = Joined(kPreparation, {kStopForwardingRcl, kStopForwardingRadio}),
     .runs = 2},
    // The log goes to %LOCALAPPDATA%\Temp.
    {.name = "TemporaryFolderMissing",
     .closeAt = kStopForwardingRadio,
     .before = Joined(kPreparation, {kStopForwardingRcl, kStopForwardingRadio}),
     .temporaryFolderMissing = true},
    // The copy waits for the device as a run that was asked to stop does:
    // at most 10 s, then the restore stops as after a lost connection.
    {.name = "SilentDeviceAfterTheHandOver",
     .before = kPreparation,
     .silentToTheCopy = true},
};

class Win32HandOverTest : public testing::TestWithParam<HandOverCase> {};

// The closed run ends at once, and its copy restores the device in full,
// only after the run and its manager have ended, writing to a log of its
// own; the manager never sees the copy's order.
TEST_P(Win32HandOverTest, CopyRestoresOnceTheRunAndItsManagerHaveEnded) {
  const HandOverCase& c = GetParam();
  const Scratch scratch(c.name);
  ASSERT_TRUE(scratch.copied);
  const std::wstring temporary =
      c.temporaryFolderMissing ? scratch.Path(L"absent") : scratch.directory;
  // LOCALAPPDATA with its Temp folder, as a user's profile has them.
  const std::wstring local = scratch.Path(L"local");
  const std::wstring fallback = local + L"\\Temp";
  CreateDirectoryW(local.c_str(), nullptr);
  CreateDirectoryW(fallback.c_str(), nullptr);
  const std::wstring logFolder =
      c.temporaryFolderMissing ? fallback : scratch.directory;

  struct Run {
    std::unique_ptr<WinsockDevice> device;
    HANDLE driver = nullptr;
    DWORD id = 0;
    std::wstring environment;
    Clock::time_point closedAt;
  };
  std::vector<Run> runs(static_cast<std::size_t>(c.runs));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& run = runs[i];
    const std::wstring record = scratch.Path(L"record" + std::to_wstring(i));
    run.environment = scratch.Path(L"environment" + std::to_wstring(i));
    const std::wstring trigger =
        c.closeInTheStart   ? L"-"
        : c.closeAt.empty() ? record
                            : scratch.Path(L"close" + std::to_wstring(i));
    run.device = std::make_unique<WinsockDevice>(
        [&c, trigger](const std::string& request) {
          if (request == c.closeAt) {
            std::ofstream(trigger.c_str()) << "close\n";
            // Not answered before the run has gone.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
          }
        },
        c.silentToTheCopy ? 1 : -1);
    ASSERT_TRUE(run.device->Listening());
    run.driver = StartProgram(
        WindowsPathOfBuild(QUENNWICK_CLOSE_DRIVER),
        {WindowsPathOfBuild(QUENNWICK_EXE), trigger, L"/ip",
         run.device->Address(), L"/reboot", L"n", scratch.manager},
        {L"QUENNWICK_STAND_IN_RECORD=" + record,
         L"QUENNWICK_STAND_IN_ENVIRONMENT=" + run.environment,
         L"QUENNWICK_STAND_IN_ACTION=await-death",
         std::wstring(L"QUENNWICK_STAND_IN_WAIT_MS=") +
             (c.closeAt.empty() ? L"3000" : L"0"),
         L"TMP=" + temporary, L"TEMP=" + temporary, L"LOCALAPPDATA=" + local});
    ASSERT_NE(run.driver, nullptr);
    run.id = GetProcessId(run.driver);
  }
  for (Run& run : runs) {
    EXPECT_EQ(AwaitExit(run.driver, kRunLimitMs), kFailed)
        << "4: nothing handed over; 5: no close came";
    run.closedAt = Clock::now();
  }

  const std::vector<std::string> expected =
      Joined(c.before, c.silentToTheCopy ? std::vector<std::string>{kRestore[0]}
                                         : kRestore);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    Run& run = runs[i];
    EXPECT_TRUE(run.device->AwaitRequests(expected.size(), kRunLimitMs));
    EXPECT_EQ(run.device->Requests(), expected);
    const std::vector<Clock::time_point> times = run.device->RequestTimes();
    if (c.closeAt.empty() && times.size() > c.before.size()) {
      EXPECT_GE(times[c.before.size()] - run.closedAt, std::chrono::seconds(2))
          << "the copy did not wait for the manager";
    }
    // A manager that ran got the tool's environment, which never holds
    // the order.
    if (c.before.size() >= kPreparation.size()) {
      const std::string environment = FileText(run.environment);
      EXPECT_NE(environment.find("QUENNWICK_STAND_IN_ENVIRONMENT="),
                std::string::npos);
      EXPECT_EQ(HandOverEntries(environment), std::vector<std::string>{});
    }
    const std::vector<std::wstring> logs = FilesIn(
        logFolder, L"Quennwick-restore-*-" + std::to_wstring(run.id) + L".log");
    ASSERT_EQ(logs.size(), 1U);
    EXPECT_TRUE(IsLogNameOf(logs[0], run.id));
    const std::wstring log = logFolder + L"\\" + logs[0];
    // The copy waits for the manager or restores for seconds yet.
    EXPECT_TRUE(AnyViewerMayOpen(log));
    const Clock::time_point ended = AwaitTheCopysEnd(log, 30000);
    EXPECT_LT(ended - run.closedAt, std::chrono::seconds(30))
        << "the copy did not end";
    EXPECT_EQ(FileText(log), CopysLog(c.silentToTheCopy));
  }
  // Nothing anywhere else.
  EXPECT_EQ(FilesIn(scratch.directory, L"Quennwick-restore-*").size() +
                FilesIn(fallback, L"Quennwick-restore-*").size(),
            runs.size());
}

INSTANTIATE_TEST_SUITE_P(Table, Win32HandOverTest,
                         testing::ValuesIn(kHandOvers), CaseName());

struct JobCase {
  const char* name;
  // The job's limits beside JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE.
  DWORD moreLimits;
  // Whether the copy outlives the job's end and restores.
  bool restored;
  // The job closes as the device gets this request of the copy's restore,
  // after a manager that ends by itself; empty: as soon as the tool has
  // ended, which takes the manager with it.
  std::string jobClosesAt = {};
};

const JobCase kJobs[] = {
    // The copy breaks away as soon as the job lets it.
    {"JobAllowsBreakaway", JOB_OBJECT_LIMIT_BREAKAWAY_OK, true},
    // A terminal that keeps its programs in such a job and ends it as its
    // window or tab closes leaves this: the copy starts inside the job
    // and ends with it, and the device stays prepared; its log says that
    // this may happen.
    {"JobForbidsBreakaway", 0, false},
    // Later, the job cuts the copy's restore short: the device half
    // restored, and a log that stops part way.
    {"JobClosesDuringTheCopysRestore", 0, false, kServiceOff},
};

class Win32JobTest : public testing::TestWithParam<JobCase> {};

// The tool in a job that ends its processes when its last handle closes,
// as some terminals keep what runs in them: the console closes while the
// manager runs, then the job's last handle.
TEST_P(Win32JobTest, CopyOutlivesTheJobOnlyWhereItMayBreakAway) {
  const JobCase& c = GetParam();
  const Scratch scratch(c.name);
  ASSERT_TRUE(scratch.copied);
  const std::wstring record = scratch.Path(L"record");
  HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(reached, nullptr);
  WinsockDevice device([&c, reached](const std::string& request) {
    if (request == c.jobClosesAt) {
      SetEvent(reached);
      // Not answered before the job has ended.
      Sleep(2000);
    }
  });
  ASSERT_TRUE(device.Listening());
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | c.moreLimits;
  ASSERT_NE(SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                    &limits, sizeof(limits)),
            0);
  HANDLE thread = nullptr;
  HANDLE driver =
      StartProgram(WindowsPathOfBuild(QUENNWICK_CLOSE_DRIVER),
                   {WindowsPathOfBuild(QUENNWICK_EXE), record, L"/ip",
                    device.Address(), L"/reboot", L"n", scratch.manager},
                   {L"QUENNWICK_STAND_IN_RECORD=" + record,
                    L"QUENNWICK_STAND_IN_ACTION=await-death",
                    std::wstring(L"QUENNWICK_STAND_IN_WAIT_MS=") +
                        (c.jobClosesAt.empty() ? L"20000" : L"2000"),
                    L"TMP=" + scratch.directory, L"TEMP=" + scratch.directory},
                   CREATE_SUSPENDED, &thread);
  ASSERT_NE(driver, nullptr);
  const DWORD id = GetProcessId(driver);
  EXPECT_NE(AssignProcessToJobObject(job, driver), 0);
  ResumeThread(thread);
  CloseHandle(thread);
  EXPECT_EQ(AwaitExit(driver, kRunLimitMs), kFailed);
  if (!c.jobClosesAt.empty()) {
    EXPECT_EQ(WaitForSingleObject(reached, kRunLimitMs), WAIT_OBJECT_0);
  }
  // The job's end takes the manager with it, or the copy, which waits for
  // the manager or restores.
  CloseHandle(job);

  const std::vector<std::wstring> logs =
      FilesIn(scratch.directory,
              L"Quennwick-restore-*-" + std::to_wstring(id) + L".log");
  ASSERT_EQ(logs.size(), 1U);
  const std::wstring log = scratch.Path(logs[0]);
  EXPECT_NE(AwaitTheCopysEnd(log, kRunLimitMs), Clock::time_point::max());
  CloseHandle(reached);
  const std::string text = FileText(log);
  if (!c.jobClosesAt.empty()) {
    EXPECT_EQ(device.Requests(),
              Joined(kPreparation,
                     {kStopForwardingRcl, kStopForwardingRadio, kServiceOff}));
    EXPECT_EQ(text.rfind(kInAJobNote, 0), 0U) << text;
    EXPECT_NE(text.find(">>> " + kServiceOff), std::string::npos) << text;
    EXPECT_EQ(text.find(errors::kFailureSentence), std::string::npos)
        << "the log reads as a restore that ended";
    return;
  }
  EXPECT_EQ(device.Requests(),
            c.restored ? Joined(kPreparation, kRestore) : kPreparation);
  // Only a copy left in the job says that the job may end it, as it does.
  EXPECT_EQ(text, c.restored ? CopysLog(false) : kInAJobNote);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32JobTest, testing::ValuesIn(kJobs),
                         CaseName());

struct LastRequestCase {
  const char* name;
  const wchar_t* reboot;
  // The restore's last request, at which the console closes.
  std::string last;
};

const LastRequestCase kLastRequests[] = {
    {"Reboot", L"y", kReboot},
    {"RadioPortWithoutReboot", L"n", kRadioPortTo115200},
};

class Win32LastRequestTest : public testing::TestWithParam<LastRequestCase> {};

// Once the restore's last request is on its way, the device has all it
// needs: a close then hands nothing over, and the device is neither
// restored twice nor rebooted twice.
TEST_P(Win32LastRequestTest, CloseAfterTheLastRequestHandsNothingOver) {
  const LastRequestCase& c = GetParam();
  const Scratch scratch(c.name);
  ASSERT_TRUE(scratch.copied);
  const std::wstring trigger = scratch.Path(L"close");
  WinsockDevice device([&c, trigger](const std::string& request) {
    if (request == c.last) {
      std::ofstream(trigger.c_str()) << "close\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  ASSERT_TRUE(device.Listening());
  HANDLE driver =
      StartProgram(WindowsPathOfBuild(QUENNWICK_CLOSE_DRIVER),
                   {WindowsPathOfBuild(QUENNWICK_EXE), trigger, L"/ip",
                    device.Address(), L"/reboot", c.reboot, scratch.manager},
                   {L"QUENNWICK_STAND_IN_RECORD=" + scratch.Path(L"record"),
                    L"TMP=" + scratch.directory, L"TEMP=" + scratch.directory,
                    L"LOCALAPPDATA=" + scratch.directory});
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(AwaitExit(driver, kRunLimitMs), 4U) << "5: no close came";
  // Long enough for a copy, were there one, to have restored again.
  Sleep(8000);
  EXPECT_EQ(FilesIn(scratch.directory, L"Quennwick-restore-*").size(), 0U);
  const std::vector<std::string> whole = WholeRun();
  EXPECT_EQ(device.Requests(),
            c.last == kReboot ? Joined(whole, {kReboot}) : whole);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32LastRequestTest,
                         testing::ValuesIn(kLastRequests), CaseName());

// A hand-over that fails still leaves a log that says what it left: a copy
// that cannot start, and a manager's start that outlasts what a closed
// console leaves the tool (ERROR_TIMEOUT), where a copy would not know the
// manager it must wait for.
TEST(Win32FailedHandOverTest, CopyThatCannotStartLeavesALog) {
  const Scratch scratch("no copy");
  const ScopedVariables settings(
      {{L"TMP", scratch.directory}, {L"TEMP", scratch.directory}});
  platform::HandOverToProgramForTests(scratch.Path(L"ABSENT.EXE"));
  const bool started = platform::HandOverTheRestore(L"N1127.0.0.1", nullptr);
  platform::HandOverToProgramForTests(L"");
  EXPECT_FALSE(started);
  const std::vector<std::wstring> logs =
      FilesIn(scratch.directory, L"Quennwick-restore-*");
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_EQ(FileText(scratch.Path(logs[0])),
            FailedHandOverLog(ERROR_FILE_NOT_FOUND));
}

TEST(Win32FailedHandOverTest, SlowManagerStartLeavesALog) {
  const Scratch scratch("slow start");
  ASSERT_TRUE(scratch.copied);
  WinsockDevice device;
  ASSERT_TRUE(device.Listening());
  HANDLE driver =
      StartProgram(WindowsPathOfBuild(QUENNWICK_CLOSE_DRIVER),
                   {WindowsPathOfBuild(QUENNWICK_EXE), L"=", L"/ip",
                    device.Address(), L"/reboot", L"n", scratch.manager},
                   {L"QUENNWICK_STAND_IN_RECORD=" + scratch.Path(L"record"),
                    L"TMP=" + scratch.directory, L"TEMP=" + scratch.directory});
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(AwaitExit(driver, kRunLimitMs), 4U);
  const std::vector<std::wstring> logs =
      FilesIn(scratch.directory, L"Quennwick-restore-*");
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_EQ(FileText(scratch.Path(logs[0])), FailedHandOverLog(ERROR_TIMEOUT));
  EXPECT_EQ(device.Requests(), kPreparation);
}

struct LogMoveCase {
  const char* name;
  // Whether %LOCALAPPDATA%\Temp exists to take the log.
  bool fallbackExists;
};

const LogMoveCase kLogMoves[] = {{"ToTheFallbackFolder", true},
                                 {"NowhereToGo", false}};

class Win32LogMoveTest : public testing::TestWithParam<LogMoveCase> {};

// A log whose writes fail, as on a full disk, moves whole to
// %LOCALAPPDATA%\Temp and goes on there; where that folder cannot take it
// either, the copy goes on writing nowhere. A handle opened for reading
// makes every write fail.
TEST_P(Win32LogMoveTest, LogWhoseWritesFailMoves) {
  const LogMoveCase& c = GetParam();
  const Scratch scratch(c.name);
  const std::wstring local = scratch.Path(L"local");
  const std::wstring fallback = local + L"\\Temp";
  if (c.fallbackExists) {
    CreateDirectoryW(local.c_str(), nullptr);
    CreateDirectoryW(fallback.c_str(), nullptr);
  }
  const ScopedVariables settings({{L"LOCALAPPDATA", local}});
  const std::wstring name = L"Quennwick-restore-20270103-101500-7.log";
  const std::wstring first = scratch.Path(name);
  std::ofstream(first.c_str()) << "";
  HANDLE refusing =
      CreateFileW(first.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(refusing, INVALID_HANDLE_VALUE);
  platform::WriteOutputToRestoreLog(refusing, first);
  platform::WriteStandardOutput("Removing\n", 9);
  platform::WriteStandardError("A communication exception occurred.\n", 36);
  platform::StopWritingToRestoreLogForTests();
  CloseHandle(refusing);
  const std::wstring moved = fallback + L"\\" + name;
  if (c.fallbackExists) {
    EXPECT_EQ(FileText(moved),
              "Removing\nA communication exception occurred.\n");
    EXPECT_EQ(GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the part left behind was not removed";
  } else {
    EXPECT_EQ(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FileText(first), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Win32LogMoveTest, testing::ValuesIn(kLogMoves),
                         CaseName());

struct CopyStartCase {
  const char* name;
  // TMP and TEMP name the test's folder; otherwise they and LOCALAPPDATA
  // name folders that do not exist, and there is nowhere for a log.
  bool logFolder;
  // The kinds of the copy's standard input, output and error.
  const char* handles;
};

const CopyStartCase kCopyStarts[] = {
    {"WithALog", true, "char disk disk"},
    {"WithNowhereForALog", false, "char char char"},
};

class Win32CopyStartTest : public testing::TestWithParam<CopyStartCase> {};

// The copy, here the stand-in, gets the order in an environment block of
// its own, in Windows' order, with nothing of the kind left from the
// tool's; the tool's environment stays as it was. Its standard handles are
// all its own: NUL for input, and the log or NUL for output and error.
TEST_P(Win32CopyStartTest, CopyGetsTheOrderAndHandlesOfItsOwn) {
  const CopyStartCase& c = GetParam();
  const Scratch scratch(c.name);
  const std::wstring absent = scratch.Path(L"absent");
  const std::wstring temporary = c.logFolder ? scratch.directory : absent;
  const std::wstring handles = scratch.Path(L"handles");
  const std::wstring environment = scratch.Path(L"environment");
  const std::wstring record = scratch.Path(L"record");
  const ScopedVariables settings(
      {{L"TMP", temporary},
       {L"QUENNWICK_STAND_IN_RECORD", record},
       {L"TEMP", temporary},
       {L"LOCALAPPDATA", absent},
       {L"QUENNWICK_STAND_IN_HANDLES", handles},
       {L"QUENNWICK_STAND_IN_ENVIRONMENT", environment},
       // As a parent might have left them.
       {L"QUENNWICK_RESTORE_ORDER", L"N1stale"},
       {L"quennwick_restore_stale", L"1"}});
  const std::vector<std::wstring> before = OwnEnvironment();
  platform::HandOverToProgramForTests(WindowsPathOfBuild(QUENNWICK_STAND_IN));
  const bool started = platform::HandOverTheRestore(L"N1127.0.0.1", nullptr);
  platform::HandOverToProgramForTests(L"");
  EXPECT_EQ(OwnEnvironment(), before);
  ASSERT_TRUE(started);

  std::string kinds;
  for (int waited = 0; waited < 10000 && kinds.empty(); waited += 50) {
    Sleep(50);
    kinds = FileText(handles);
  }
  EXPECT_EQ(kinds, std::string(c.handles) + "\n");
  // It holds no folder of the user's while it waits.
  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH + 1);
  const std::string recorded = FileText(record);
  std::string systemFolder;
  for (const wchar_t* at = system; *at != L'\0'; ++at) {
    systemFolder.push_back(static_cast<char>(*at));
  }
  EXPECT_EQ(recorded.substr(0, recorded.find('\n')), systemFolder);
  const std::string copys = FileText(environment);
  const std::vector<std::string> own = HandOverEntries(copys);
  ASSERT_EQ(own.size(), 3U) << copys;
  EXPECT_EQ(own[0].rfind("QUENNWICK_RESTORE_AFTER=", 0), 0U);
  EXPECT_EQ(own[0].substr(own[0].size() - 2), ",0");
  // Where the log is, should the copy have to move it; empty for none.
  const std::string logEntry = "QUENNWICK_RESTORE_LOG=";
  EXPECT_EQ(own[1].rfind(logEntry, 0), 0U);
  EXPECT_EQ(own[1].size() > logEntry.size(), c.logFolder) << own[1];
  EXPECT_EQ(own[2], "QUENNWICK_RESTORE_ORDER=N1127.0.0.1");
  // The rest is the tool's.
  EXPECT_NE(copys.find("QUENNWICK_STAND_IN_HANDLES="), std::string::npos);
  // Sorted by name without regard to case. wine sets variables of its own
  // in every process as it starts (WINEDATADIR and the other WINE ones,
  // SystemDrive, SystemRoot), after the rest of the block; Windows adds
  // nothing there.
  std::vector<std::wstring> names;
  std::istringstream lines(copys);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('=', 1));
    if (name.rfind("WINE", 0) != 0 && name.rfind("System", 0) != 0) {
      names.push_back(Wide(name));
    }
  }
  EXPECT_GT(names.size(), 2U);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                             [](const auto& a, const auto& b) {
                               return CompareStringOrdinal(
                                          a.c_str(), -1, b.c_str(), -1, TRUE) ==
                                      CSTR_LESS_THAN;
                             }))
      << copys;
  const std::vector<std::wstring> logs =
      FilesIn(scratch.directory, L"Quennwick-restore-*");
  ASSERT_EQ(logs.size(), c.logFolder ? 1U : 0U);
  if (c.logFolder) {
    EXPECT_TRUE(IsLogNameOf(logs[0], GetCurrentProcessId()));
    EXPECT_NE(AwaitTheCopysEnd(scratch.Path(logs[0]), 10000),
              Clock::time_point::max());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Win32CopyStartTest,
                         testing::ValuesIn(kCopyStarts), CaseName());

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
  // The device answers this request kLateReplyMs late; empty: none.
  std::string lateReplyAt = {};
  // What the device gets, and over how many connections.
  std::vector<std::string> expected = WholeRun();
  int connections = 2;
};

const CtrlCCase kCtrlCs[] = {
    // Enough runs for the race between the manager's end and the
    // handler's thread to show, were it there.
    {"CtrlCDuringTheWait", "interrupt-console", "", 4, 2, true},
    {"TwoCtrlCDuringTheRestore", "", kStopForwardingRadio, 1, 1, true},
    {"TwoCtrlCWhilePreparing", "", kServiceOn, 1, 1, false},
    // The reply past the bound fails the preparation, and the restore
    // follows on a connection of its own.
    {"CtrlCWhilePreparingThenALateReply", "", kRadioPortTo38400, 1, 1, false,
     kServiceOn, Joined({kRclTo38400, kRadioPortTo38400, kServiceOn}, kRestore),
     2},
};

BOOL WINAPI OutliveCtrlC(DWORD /*event*/) { return TRUE; }

class Win32CtrlCTest : public testing::TestWithParam<CtrlCCase> {};

// Ends every process that `tool` started and that still runs, with
// `exitCode`; returns how many there were.
int EndChildrenOf(HANDLE tool, UINT exitCode = 1) {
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
    if (child != nullptr && TerminateProcess(child, exitCode) != 0) {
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
      if (r == c.lateReplyAt) {
        Sleep(kLateReplyMs);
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
    EXPECT_EQ(runs[i].device->Requests(), c.expected);
    EXPECT_EQ(runs[i].device->Connections(), c.connections);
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

struct SessionEndCase {
  const char* name;
  // The device holds its reply to this request until the session's end
  // has been asked for; empty: it is asked for while the manager runs.
  std::string endAt;
  bool managerRuns;
};

const SessionEndCase kSessionEnds[] = {
    // The manager is then closed with exit code 0, so the run's -1 is the
    // stop's.
    {"WhileTheManagerRuns", "", true},
    // The preparation goes on, and the manager is not started.
    {"WhilePreparing", kServiceOn, false},
};

// wineboot --end-session asks every top-level window of wine's desktop,
// hidden ones too, with WM_QUERYENDSESSION, and exits with 1 when one says
// no; STILL_ACTIVE when it has not ended within the bound.
DWORD EndTheSession() {
  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH + 1);
  HANDLE wineboot = StartProgram(std::wstring(system) + L"\\wineboot.exe",
                                 {L"--end-session"}, {});
  return wineboot == nullptr ? STILL_ACTIVE : AwaitExit(wineboot, 30000);
}

class Win32SessionEndTest : public testing::TestWithParam<SessionEndCase> {};

// A log-off or a shut-down while the device is prepared is refused, and
// taken as a stop: the run restores in full once the manager has ended,
// and fails; before the run and after it, nothing of the tool's holds the
// session.
TEST_P(Win32SessionEndTest, RunRefusesTheEndUntilItHasRestored) {
  if (GetEnvironmentVariableW(L"QUENNWICK_SESSION_END_TESTS", nullptr, 0) ==
      0) {
    GTEST_SKIP() << "the session's end reaches every program of wine's "
                    "server, so it runs only alone (tests.cmake)";
  }
  const SessionEndCase& c = GetParam();
  const Scratch scratch(c.name);
  ASSERT_TRUE(scratch.copied);
  ASSERT_EQ(EndTheSession(), 0U) << "something else refuses the end";
  HANDLE asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(asked, nullptr);
  WinsockDevice device([&c, asked](const std::string& request) {
    if (request == c.endAt) {
      WaitForSingleObject(asked, kRunLimitMs);
    }
  });
  ASSERT_TRUE(device.Listening());
  const std::wstring record = scratch.Path(L"record");
  HANDLE tool = StartProgram(
      WindowsPathOfBuild(QUENNWICK_EXE),
      {L"/ip", device.Address(), L"/reboot", L"n", scratch.manager},
      {L"QUENNWICK_STAND_IN_RECORD=" + record,
       L"QUENNWICK_STAND_IN_ACTION=await-death",
       L"QUENNWICK_STAND_IN_WAIT_MS=60000"});
  ASSERT_NE(tool, nullptr);
  const auto reached = [&] {
    if (c.endAt.empty()) {
      return GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    const std::vector<std::string> requests = device.Requests();
    return std::find(requests.begin(), requests.end(), c.endAt) !=
           requests.end();
  };
  bool ready = reached();
  for (DWORD waited = 0; !ready && waited < kRunLimitMs; waited += 50) {
    Sleep(50);
    ready = reached();
  }
  EXPECT_TRUE(ready);

  EXPECT_EQ(EndTheSession(), 1U) << "0: the run agreed to the end";
  EXPECT_EQ(WaitForSingleObject(tool, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the end of the session ended the run";
  SetEvent(asked);
  // As the engineer closes it.
  if (c.managerRuns) {
    EXPECT_EQ(EndChildrenOf(tool, 0), 1);
  }
  EXPECT_EQ(AwaitExit(tool, kRunLimitMs), kFailed);
  EXPECT_EQ(device.Requests(), WholeRun());
  EXPECT_EQ(GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES,
            c.managerRuns);
  EXPECT_EQ(EndTheSession(), 0U) << "the ended run still refuses the end";
  CloseHandle(asked);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32SessionEndTest,
                         testing::ValuesIn(kSessionEnds), CaseName());

// A copy that waits for the manager of a closed run holds the session's
// end as the run did, until it has restored.
TEST(Win32SessionEndTest, CopyRefusesTheEndUntilItHasRestored) {
  if (GetEnvironmentVariableW(L"QUENNWICK_SESSION_END_TESTS", nullptr, 0) ==
      0) {
    GTEST_SKIP() << "the session's end reaches every program of wine's "
                    "server, so it runs only alone (tests.cmake)";
  }
  const Scratch scratch("copy holds the end");
  ASSERT_TRUE(scratch.copied);
  ASSERT_EQ(EndTheSession(), 0U) << "something else refuses the end";
  WinsockDevice device;
  ASSERT_TRUE(device.Listening());
  const std::wstring record = scratch.Path(L"record");
  HANDLE driver =
      StartProgram(WindowsPathOfBuild(QUENNWICK_CLOSE_DRIVER),
                   {WindowsPathOfBuild(QUENNWICK_EXE), record, L"/ip",
                    device.Address(), L"/reboot", L"n", scratch.manager},
                   {L"QUENNWICK_STAND_IN_RECORD=" + record,
                    L"QUENNWICK_STAND_IN_ACTION=await-death",
                    L"QUENNWICK_STAND_IN_WAIT_MS=10000",
                    L"TMP=" + scratch.directory, L"TEMP=" + scratch.directory});
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(AwaitExit(driver, kRunLimitMs), kFailed);
  // The copy now waits for the manager, which runs for 10 s yet.
  EXPECT_EQ(EndTheSession(), 1U) << "the waiting copy did not refuse the end";
  const std::vector<std::wstring> logs =
      FilesIn(scratch.directory, L"Quennwick-restore-*");
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_NE(AwaitTheCopysEnd(scratch.Path(logs[0]), kRunLimitMs),
            Clock::time_point::max());
  EXPECT_EQ(device.Requests(), Joined(kPreparation, kRestore));
  EXPECT_EQ(EndTheSession(), 0U) << "the ended copy still refuses the end";
}

}  // namespace
