// Runs one end-to-end scenario: the device simulator on a loopback address
// picked when it starts, the real Quennwick binary against it with the
// stand-in configuration manager, then compares everything that came out
// with what the scenario file says.
//   quennwick_e2e_runner --tool PATH --sim PATH --manager PATH
//                        [--windows RUNNER [--close-driver PATH]]
//                        [--wrapper PROGRAM] [--show | --write-back]
//                        SCENARIO
// --windows runs a Windows build of the tool and the stand-in through
// RUNNER (wine): the paths handed to them become Windows paths on wine's Z:
// drive, and the manager's directory is compared without regard to case,
// since the Windows tool upper-cases its path. --wrapper runs the tool as
// PROGRAM TOOL ARGUMENTS..., a checker such as valgrind. --show prints what
// came out in the scenario file's notation, for writing a new scenario.
// --write-back writes what came out into the scenario file itself (its exit
// and manager-ran keys and its output sections; see WithObservedOutput),
// for a deliberate change of the tool's output: the file's diff is then
// read line by line before it is committed. The exit code is 0 when
// everything matched, or when the file was written back, and 77, with one
// line that says why, when this leg does not run the scenario.
//
// The tool runs in a process group of its own, and a scenario's stop goes
// to its process alone. Under --windows that is wine's process of
// Quennwick.exe, and wine passes a SIGINT on to the tool's console
// handler as a Ctrl+C, so INT is sent there too; the other signals mean
// nothing to a Windows program, and those scenarios are skipped.
//
// A stop that closes the console runs the tool through the close driver
// of --close-driver (tests/win32/console_close_driver.cpp), as wine cannot
// close a console: the runner makes the driver's trigger file at the
// stop's moment, and the closed run hands its restore over to a copy of
// Quennwick.exe, which restores once the run and its manager have ended and
// writes to a log of its own in wine's temporary folder. The runner waits
// for the copy's connection to the device and for its log, and takes that
// log away once it has read it.
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/text_escapes.h"
#include "sim/whole_number.h"
#include "tests/e2e/scenario_file.h"
#include "tests/e2e/tool_run.h"
#include "tests/support/background_program.h"
#include "tests/support/file_text.h"
#include "tests/support/program_run.h"
#include "tests/support/refusing_address.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulator_process.h"
#include "tests/support/stalled_address.h"

namespace {

std::string Substitute(std::string text,
                       const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

std::vector<std::string> Substitute(
    const std::vector<std::string>& words,
    const std::map<std::string, std::string>& values) {
  std::vector<std::string> result(words.size());
  std::transform(
      words.begin(), words.end(), result.begin(),
      [&values](const std::string& word) { return Substitute(word, values); });
  return result;
}

// A scenario's name for a signal ("INT") and back; 0 for a name that
// names none.
int SignalNumber(const std::string& name) {
  for (int number = 1; number < NSIG; ++number) {
    const char* abbreviation = sigabbrev_np(number);
    if (abbreviation != nullptr && name == abbreviation) {
      return number;
    }
  }
  return 0;
}

std::string SignalName(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation != nullptr ? abbreviation : std::to_string(number);
}

// The events of the simulator's log, each {name, detail}: "12.5 request
// %R1Q,5120:1" is {"request", "%R1Q,5120:1"}.
std::vector<std::pair<std::string, std::string>> LogEvents(
    const std::string& log) {
  std::vector<std::pair<std::string, std::string>> events;
  for (const std::string& line : LinesOf(log)) {
    const std::size_t event = line.find(' ') + 1;
    const std::size_t detail = line.find(' ', event);
    if (event == 0 || detail == std::string::npos) {
      continue;
    }
    events.emplace_back(line.substr(event, detail - event),
                        line.substr(detail + 1));
  }
  return events;
}

std::size_t EventsIn(const std::string& log, const std::string& name) {
  const auto events = LogEvents(log);
  return static_cast<std::size_t>(std::count_if(
      events.begin(), events.end(),
      [&name](const auto& event) { return event.first == name; }));
}

std::size_t RequestsIn(const std::string& log) {
  return EventsIn(log, "request");
}

bool ClosesTheConsole(const Scenario& scenario) {
  return scenario.stop && scenario.stop->signal == StopRequest::kCloseConsole;
}

// The connections that the device serves before it ends, as its
// --connections says; without the flag, the closed run's and its copy's.
std::size_t ConnectionsServed(const std::vector<std::string>& flags) {
  const auto flag = std::find(flags.begin(), flags.end(), "--connections");
  const auto count = flag != flags.end() && flag + 1 != flags.end()
                         ? sim::WholeNumber<std::size_t>(*(flag + 1), 1000)
                         : std::nullopt;
  return count && *count > 0 ? *count : 2;
}

// The last line of `text` that is not empty.
std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) {
    return "";
  }
  const std::size_t start = text.rfind('\n', end);
  const std::size_t first = start == std::string::npos ? 0 : start + 1;
  return text.substr(first, end + 1 - first);
}

// The names of the copies' logs, Quennwick-restore-*.log, in `folder`.
std::set<std::string> CopyLogsIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.rfind("Quennwick-restore-", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".log") == 0) {
      names.insert(name);
    }
  }
  return names;
}

struct Setup {
  std::string tool;
  std::string simulator;
  std::string manager;
  std::string windowsRunner;  // empty: the tool runs natively
  std::string wrapper;        // empty: the tool runs by itself
  std::string closeDriver;    // Windows: what closes a run's console
  // Where a copy that took a restore over writes its log: the folder that
  // GetTempPathW gives under wine, as a Linux path; empty when not known.
  std::string copyLogFolder;
};

bool ForWindows(const Setup& setup) { return !setup.windowsRunner.empty(); }

// The program that is started: the tool itself, or what runs it.
std::string Launcher(const Setup& setup) {
  if (ForWindows(setup)) {
    return setup.windowsRunner;
  }
  return setup.wrapper.empty() ? setup.tool : setup.wrapper;
}

// The name wine gives a Linux path on its Z: drive.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::string AsHandedOver(const Setup& setup, const std::string& path) {
  return ForWindows(setup) ? WindowsPath(path) : path;
}

// An executable of every system that ends at once, silently, with 0: what
// the README's recovery run names as the configuration manager.
std::string EndsAtOnce(const Setup& setup) {
  return ForWindows(setup) ? "C:\\WINDOWS\\SYSTEM32\\RUNDLL32.EXE"
                           : "/bin/true";
}

bool SameDirectory(const Setup& setup, const std::string& expected,
                   const std::string& actual) {
  if (!ForWindows(setup)) {
    return expected == actual;
  }
  const auto lower = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32)
                                : static_cast<char>(c);
  };
  std::string left(expected.size(), ' ');
  std::string right(actual.size(), ' ');
  std::transform(expected.begin(), expected.end(), left.begin(), lower);
  std::transform(actual.begin(), actual.end(), right.begin(), lower);
  return left == right;
}

class Verdict {
 public:
  void Expect(bool holds, const std::string& what) {
    if (!holds) {
      std::cout << "MISMATCH: " << what << "\n";
      failed = true;
    }
  }

  void ExpectLines(const std::string& name,
                   const std::vector<std::string>& expected,
                   const std::vector<std::string>& actual) {
    if (expected == actual) {
      return;
    }
    failed = true;
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() &&
           expected[first] == actual[first]) {
      ++first;
    }
    std::cout << "MISMATCH: " << name << " differs from line " << first + 1
              << "\n  expected: "
              << (first < expected.size() ? expected[first] : "(end)")
              << "\n  actual:   "
              << (first < actual.size() ? actual[first] : "(end)")
              << "\n--- actual " << name << "\n";
    for (const std::string& line : actual) {
      std::cout << line << "\n";
    }
    std::cout << "--- end of actual " << name << "\n";
  }

  bool Failed() const { return failed; }

 private:
  bool failed = false;
};

using Clock = std::chrono::steady_clock;

// "after 0 requests": the tool still connects by then.
constexpr auto kBeforeAnyRequest = std::chrono::milliseconds(500);
// How long the manager runs when the console closes once it runs: enough
// for the runner and the driver to see the moment and for the closed run
// to start its copy, as a user's manager would still run.
constexpr const char* kManagerRunsForACloseMs = "3000";
// How long, from the closed run's end, the copy may take to restore.
constexpr auto kCopyLimit = std::chrono::seconds(60);
// How often the copy's end is looked for.
constexpr auto kCopyLook = std::chrono::milliseconds(50);
// The line that a copy's log ends with: a run that was cut short never
// counts as done, restored or not.
constexpr const char* kFailureSentence = "The configuration could not be done.";

// Wine sometimes ends a program at its start, with exit code 1 and no
// output (tools/wine-run.sh). Only a run that did nothing at all may be
// started again: no output, no connection at the device, no manager.
bool WineFailedToStart(const Setup& setup, const ProgramResult& run,
                       const std::string& log, const std::string& record) {
  if (!ForWindows(setup) || run.exitStatus != 1 || !run.out.empty() ||
      !run.err.empty() || !ReadWholeFile(record).empty()) {
    return false;
  }
  return ReadWholeFile(log).find(" connected ") == std::string::npos;
}

struct Outcome {
  ProgramResult tool;
  int toolSignal = 0;  // the signal that ended the tool, or 0
  bool stopSent = false;
  std::string stopMissed;
  // What the stand-in noted of the stops that reached it.
  bool managerGotStop = false;
  std::vector<std::string> requests;
  std::vector<std::string> states;
  bool deviceListened = true;
  int deviceExit = 0;
  bool managerRan = false;
  std::string managerDirectory;
  std::string managerArgumentCount;
  std::string managerInheritedDescriptors;  // POSIX only
  // After a closed console: whether the device ended its connections, the
  // copy's among them, within kCopyLimit, and the copies' logs that came
  // meanwhile, each {name, text}.
  std::size_t connectionsAwaited = 0;
  bool copyRestored = false;
  std::vector<std::pair<std::string, std::string>> copyLogs;
};

// Waits, at most kCopyLimit, for the copy that took a closed run's restore
// over: until the device has ended outcome.connectionsAwaited connections
// and one new log, not among `before`, ends with the failure sentence. The
// copy writes its last lines after the device has ended its connection.
void AwaitTheCopy(const Setup& setup, const std::string& log,
                  const std::set<std::string>& before, Outcome& outcome) {
  const auto deadline = Clock::now() + kCopyLimit;
  const std::string& folder = setup.copyLogFolder;
  std::vector<std::string> fresh;
  for (;;) {
    outcome.copyRestored =
        EventsIn(ReadWholeFile(log), "state") >= outcome.connectionsAwaited;
    fresh.clear();
    for (const std::string& name : CopyLogsIn(folder)) {
      if (before.count(name) == 0) {
        fresh.push_back(name);
      }
    }
    const bool logDone =
        folder.empty() ||
        (fresh.size() == 1 &&
         LastLine(ReadWholeFile(folder + "/" + fresh[0])) == kFailureSentence);
    if ((outcome.copyRestored && logDone) || Clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(kCopyLook);
  }
  for (const std::string& name : fresh) {
    outcome.copyLogs.emplace_back(name, ReadWholeFile(folder + "/" + name));
  }
  // The run's own, which nothing else reads; several are left for whoever
  // else made them.
  if (fresh.size() == 1) {
    std::error_code error;
    std::filesystem::remove(folder + "/" + fresh[0], error);
  }
}

Outcome Play(const Scenario& scenario, const Setup& setup,
             const ScratchDir& scratch) {
  const std::string suffix = ForWindows(setup) ? ".exe" : "";
  const auto installed =
      scratch.Install(setup.manager, "config manager/manager" + suffix)
          .string();
  const std::string managerPath =
      scenario.managerMissing
          ? (scratch.Path() / "config manager" / ("absent" + suffix)).string()
          : installed;
  const std::string record = (scratch.Path() / "record").string();
  const std::string log = (scratch.Path() / "device.log").string();
  const std::string recording = (scratch.Path() / "recording").string();
  if (scenario.recording) {
    std::ofstream(recording, std::ios::binary) << *scenario.recording;
  }
  std::map<std::string, std::string> values = {
      {"@MANAGER@", AsHandedOver(setup, managerPath)},
      {"@ENDS_AT_ONCE@", EndsAtOnce(setup)},
      {"@RECORDING@", recording}};
  setenv("QUENNWICK_STAND_IN_RECORD", AsHandedOver(setup, record).c_str(), 1);
  setenv("QUENNWICK_STAND_IN_EXIT",
         std::to_string(scenario.managerExit).c_str(), 1);
  // The stand-in notes in `signals` when it waits and what stop it got.
  const std::string signals = (scratch.Path() / "signals").string();
  if (scenario.managerAction.empty()) {
    unsetenv("QUENNWICK_STAND_IN_ACTION");
    unsetenv("QUENNWICK_STAND_IN_SIGNALS");
  } else {
    setenv("QUENNWICK_STAND_IN_ACTION", scenario.managerAction.c_str(), 1);
    setenv("QUENNWICK_STAND_IN_SIGNALS", AsHandedOver(setup, signals).c_str(),
           1);
  }
  const bool closes = ClosesTheConsole(scenario);
  if (closes &&
      scenario.stop->afterRequests == StopRequest::kOnceTheManagerRuns &&
      scenario.managerAction.empty()) {
    setenv("QUENNWICK_STAND_IN_ACTION", "await-death", 1);
    setenv("QUENNWICK_STAND_IN_WAIT_MS", kManagerRunsForACloseMs, 1);
  } else {
    unsetenv("QUENNWICK_STAND_IN_WAIT_MS");
  }

  // The device's address is picked now, so that runs side by side never
  // meet; with no device, an address where connections are refused.
  Outcome outcome;
  std::vector<std::string> deviceFlags = {"--log", log};
  const auto flags = Substitute(scenario.deviceFlags, values);
  deviceFlags.insert(deviceFlags.end(), flags.begin(), flags.end());
  std::optional<SimulatorProcess> device;
  std::optional<RefusingAddress> nobody;
  std::optional<StalledAddress> stalled;
  if (scenario.deviceRuns) {
    device.emplace(setup.simulator, deviceFlags);
    outcome.deviceListened = device->Listening();
    values["@ADDRESS@"] = device->Address();
    if (!outcome.deviceListened) {
      std::cerr << "the device did not start: " << device->Program().Output();
    }
  } else if (scenario.deviceStalled) {
    stalled.emplace();
    outcome.deviceListened = stalled->Held();
    values["@ADDRESS@"] = stalled->Address();
  } else {
    nobody.emplace();
    outcome.deviceListened = nobody->Held();
    values["@ADDRESS@"] = nobody->Address();
  }
  std::optional<PlannedStop> stop;
  const std::string trigger = (scratch.Path() / "close").string();
  if (scenario.stop) {
    stop.emplace();
    stop->signal = SignalNumber(scenario.stop->signal);
    if (closes) {
      stop->trigger = trigger;
    }
    const int count = scenario.stop->afterRequests;
    const bool awaitsStop = scenario.managerAction == "await-stop";
    if (count == 0) {
      stop->moment = [](Clock::duration sinceStart) {
        return sinceStart >= kBeforeAnyRequest;
      };
      stop->awaited = "500 ms had passed";
    } else if (count > 0) {
      stop->moment = [log, count](Clock::duration) {
        return RequestsIn(ReadWholeFile(log)) >=
               static_cast<std::size_t>(count);
      };
      stop->awaited = "the device had received " + std::to_string(count) +
                      (count == 1 ? " request" : " requests");
    } else {
      // A stand-in that awaits a stop takes one only once it waits.
      stop->moment = [record, signals, awaitsStop](Clock::duration) {
        return !ReadWholeFile(record).empty() &&
               (!awaitsStop ||
                ReadWholeFile(signals).find("waiting\n") != std::string::npos);
      };
      stop->awaited = awaitsStop ? "the configuration manager waited"
                                 : "the configuration manager ran";
    }
  }
  if (outcome.deviceListened) {
    std::vector<std::string> arguments =
        Substitute(scenario.quennwickArguments, values);
    if (closes) {
      // The driver starts the copy from the tool's Windows path.
      arguments.insert(
          arguments.begin(),
          {setup.closeDriver, WindowsPath(setup.tool), WindowsPath(trigger)});
    } else if (Launcher(setup) != setup.tool) {
      arguments.insert(arguments.begin(), setup.tool);
    }
    const std::set<std::string> logsBefore = CopyLogsIn(setup.copyLogFolder);
    const PlannedStop* planned = stop ? &*stop : nullptr;
    ToolRun run = RunTool(Launcher(setup), arguments, planned);
    if (WineFailedToStart(setup, run.result, log, record)) {
      std::cout
          << "wine ended Quennwick.exe with exit code 1 before it printed "
             "anything, nothing reached the device and the manager did "
             "not run: wine's own failed start; starting it once more\n";
      run = RunTool(Launcher(setup), arguments, planned);
    }
    outcome.tool = run.result;
    outcome.toolSignal = run.result.signal;
    outcome.stopSent = run.stopSent;
    outcome.stopMissed = run.stopMissed;
    if (closes && run.stopSent && device) {
      outcome.connectionsAwaited = ConnectionsServed(flags);
      AwaitTheCopy(setup, log, logsBefore, outcome);
    }
  }
  if (device) {
    outcome.deviceExit = device->Program().Stop(SIGTERM);
  }
  for (const auto& [name, detail] : LogEvents(ReadWholeFile(log))) {
    if (name == "request") {
      outcome.requests.push_back(detail);
    } else if (name == "state") {
      outcome.states.push_back(detail);
    }
  }
  outcome.managerGotStop =
      ReadWholeFile(signals).find("\ngot ") != std::string::npos;
  const auto recorded = LinesOf(ReadWholeFile(record));
  outcome.managerRan = !recorded.empty();
  if (recorded.size() >= 2) {
    outcome.managerDirectory = recorded[0];
    outcome.managerArgumentCount = recorded[1];
  }
  // The stand-in's third line (POSIX): its descriptors beyond 0 to 2.
  if (recorded.size() >= 3) {
    outcome.managerInheritedDescriptors = recorded[2];
  }
  return outcome;
}

// The exit key's value for how the tool ended: "255", "signal INT".
std::string ExitValue(const Outcome& outcome) {
  return outcome.tool.killedBySignal
             ? "signal " + SignalName(outcome.toolSignal)
             : std::to_string(outcome.tool.exitStatus);
}

void Show(const Outcome& outcome) {
  if (!outcome.stopMissed.empty()) {
    std::cerr << "the stop was not sent: " << outcome.stopMissed << "\n";
  }
  for (const auto& [name, text] : outcome.copyLogs) {
    std::cerr << "--- the copy's log " << name << "\n"
              << text << "--- end of the copy's log\n";
  }
  std::cout << "exit: " << ExitValue(outcome) << "\n"
            << "manager-ran: " << (outcome.managerRan ? "yes" : "no") << "\n";
  const std::pair<const char*, std::vector<std::string>> sections[] = {
      {"stdout", EscapedLines(outcome.tool.out)},
      {"stderr", EscapedLines(outcome.tool.err)},
      {"requests", outcome.requests},
      {"states", outcome.states}};
  for (const auto& [name, lines] : sections) {
    std::cout << "[" << name << "]\n";
    for (const std::string& line : lines) {
      std::cout << line << "\n";
    }
  }
}

// Refuses a run whose output says nothing about the tool: a device that
// did not serve, a stop that was not sent, or a tool that a signal ended
// other than the stop's own.
int WriteBack(const std::string& path, const Scenario& scenario,
              const Outcome& outcome) {
  const bool endedByTheStop =
      scenario.stop && outcome.stopSent &&
      SignalName(outcome.toolSignal) == scenario.stop->signal;
  if (!outcome.deviceListened || outcome.deviceExit != 0 ||
      (scenario.stop && !outcome.stopSent) ||
      (outcome.tool.killedBySignal && !endedByTheStop)) {
    std::cerr << path
              << ": not written back: the device did not serve, the stop "
                 "was not sent, or Quennwick died from a signal that the "
                 "runner did not send\n";
    return 1;
  }
  Scenario observed = scenario;
  observed.exitStatus = outcome.tool.exitStatus;
  observed.exitSignal =
      outcome.tool.killedBySignal ? SignalName(outcome.toolSignal) : "";
  observed.managerRuns = outcome.managerRan;
  observed.stdoutText = outcome.tool.out;
  observed.stderrText = outcome.tool.err;
  observed.requests = outcome.requests;
  if (observed.states) {
    observed.states = outcome.states;
  }
  const std::string text = WithObservedOutput(ReadWholeFile(path), observed);
  // Into a file of its own beside the scenario, which replaces it only once
  // it is whole: a full disk or a killed runner leaves the scenario as it
  // was.
  const std::string written = path + ".written-back";
  std::ofstream out(written, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  bool replaced = !out.fail();
  std::error_code error;
  if (replaced) {
    std::filesystem::rename(written, path, error);
    replaced = !error;
  }
  if (!replaced) {
    std::filesystem::remove(written, error);
    std::cerr << path << ": not written back: cannot write " << written << "\n";
    return 1;
  }
  std::cout << path << ": written back\n";
  return 0;
}

int Judge(const Scenario& scenario, const Outcome& outcome, const Setup& setup,
          const std::string& managerDirectory) {
  Verdict verdict;
  verdict.Expect(outcome.deviceListened, "the device did not listen");
  verdict.Expect(outcome.deviceExit == 0,
                 "the device ended with " + std::to_string(outcome.deviceExit));
  verdict.Expect(!scenario.stop || outcome.stopSent,
                 "the stop was not sent: " + outcome.stopMissed);
  if (scenario.exitSignal.empty()) {
    verdict.Expect(!outcome.tool.killedBySignal,
                   "Quennwick died from SIG" + SignalName(outcome.toolSignal));
    verdict.Expect(outcome.tool.exitStatus == scenario.exitStatus,
                   "exit status " + std::to_string(outcome.tool.exitStatus) +
                       ", expected " + std::to_string(scenario.exitStatus));
  } else {
    verdict.Expect(outcome.tool.killedBySignal &&
                       SignalName(outcome.toolSignal) == scenario.exitSignal,
                   "exit " + ExitValue(outcome) + ", expected signal " +
                       scenario.exitSignal);
  }
  verdict.ExpectLines("stdout", EscapedLines(scenario.stdoutText),
                      EscapedLines(outcome.tool.out));
  verdict.ExpectLines("stderr", EscapedLines(scenario.stderrText),
                      EscapedLines(outcome.tool.err));
  verdict.ExpectLines("requests", scenario.requests, outcome.requests);
  if (scenario.states) {
    verdict.ExpectLines("states", *scenario.states, outcome.states);
  }
  verdict.Expect(outcome.managerRan == scenario.managerRuns,
                 scenario.managerRuns ? "the configuration manager did not run"
                                      : "the configuration manager ran");
  if (scenario.managerRuns && outcome.managerRan) {
    verdict.Expect(
        SameDirectory(setup, managerDirectory, outcome.managerDirectory),
        "the configuration manager ran in " + outcome.managerDirectory +
            ", expected " + managerDirectory);
    verdict.Expect(outcome.managerArgumentCount == "1",
                   "the configuration manager got arguments");
    // Else it ended only when its wait ran out.
    verdict.Expect(
        scenario.managerAction != "await-stop" || outcome.managerGotStop,
        "the configuration manager awaited a stop and got none");
    // The runner starts the tool with the standard three only, so any
    // other descriptor here is one the tool leaked to its child. Under a
    // wrapper the child also sees the wrapper's own (valgrind's log), so
    // the plain runs make this check; the Windows stand-in does not count.
    verdict.Expect(!setup.wrapper.empty() || ForWindows(setup) ||
                       outcome.managerInheritedDescriptors == "0",
                   "the configuration manager inherited " +
                       outcome.managerInheritedDescriptors + " descriptors");
  }
  if (ClosesTheConsole(scenario)) {
    verdict.Expect(outcome.copyRestored,
                   "60 s after the closed run the device had not ended " +
                       std::to_string(outcome.connectionsAwaited) +
                       " connections: the copy did not restore");
    verdict.Expect(!setup.copyLogFolder.empty(),
                   "wine's temporary folder, where the copy's log goes, "
                   "could not be found");
    if (!setup.copyLogFolder.empty()) {
      verdict.Expect(outcome.copyLogs.size() == 1,
                     std::to_string(outcome.copyLogs.size()) +
                         " new copy's logs in " + setup.copyLogFolder +
                         ", expected 1");
    }
    for (const auto& [name, text] : outcome.copyLogs) {
      verdict.Expect(LastLine(text) == kFailureSentence,
                     "the copy's log " + name + " ends with \"" +
                         LastLine(text) + "\", expected \"" + kFailureSentence +
                         "\"");
    }
  }
  if (verdict.Failed()) {
    return 1;
  }
  std::cout << "scenario passed\n";
  return 0;
}

// The folder that GetTempPathW gives under wine, where a copy writes its
// log, as a Linux path; empty when wine does not say. Wine takes TMP from
// its prefix's registry, never from the runner's environment, so the log
// cannot be sent to the runner's scratch directory.
std::string WineTemporaryFolder(const Setup& setup) {
  const ProgramResult asked =
      RunProgram(setup.windowsRunner, {"cmd", "/c", "winepath", "-u", "%TMP%"});
  std::string folder = asked.out;
  while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r' ||
                             folder.back() == '/')) {
    folder.pop_back();
  }
  std::error_code error;
  return asked.exitStatus == 0 && folder.find('\n') == std::string::npos &&
                 std::filesystem::is_directory(folder, error)
             ? folder
             : "";
}

// What CTest counts as a skipped test (SKIP_RETURN_CODE, scenarios.cmake).
constexpr int kSkipped = 77;

// Why this leg does not run `scenario`; empty when it does.
std::string WhyNotOnThisLeg(const Scenario& scenario, const Setup& setup) {
  const std::string leg = ForWindows(setup) ? "windows" : "posix";
  if (!scenario.platform.empty() && scenario.platform != leg) {
    return "a scenario of the " + scenario.platform + " leg only";
  }
  if (ClosesTheConsole(scenario) && !ForWindows(setup)) {
    return "a closed console window, which the Windows leg alone makes "
           "(through quennwick_close_driver)";
  }
  if (scenario.stop && !setup.wrapper.empty()) {
    return "a stop goes to the tool's own process, and under --wrapper the "
           "process started is the wrapper's";
  }
  if (ForWindows(setup)) {
    // Wine passes SIGINT on to the console handler as a Ctrl+C; the rest
    // mean nothing to a Windows program.
    if (scenario.stop && scenario.stop->signal != "INT" &&
        !ClosesTheConsole(scenario)) {
      return "a POSIX signal; the Windows leg's stop tests are "
             "tests/win32/stop_rule_test.cpp";
    }
    if (scenario.managerAction == "await-stop") {
      return "the stand-in awaits a stop on POSIX only";
    }
    // Before the tool's own handler, wine's ends it with exit code 0,
    // where Windows gives STATUS_CONTROL_C_EXIT.
    if (!scenario.exitSignal.empty()) {
      return "a Windows program is not ended by a signal, and wine's "
             "default Ctrl+C handler ends it with exit code 0";
    }
  }
  return "";
}

}  // namespace

int main(int argc, const char* const argv[]) {
  std::map<std::string, std::string> values;
  bool show = false;
  bool writeBack = false;
  std::string scenarioPath;
  for (int at = 1; at < argc; ++at) {
    const std::string word = argv[at];
    if (word == "--show") {
      show = true;
    } else if (word == "--write-back") {
      writeBack = true;
    } else if (word.rfind("--", 0) == 0 && at + 1 < argc) {
      values[word] = argv[++at];
    } else {
      scenarioPath = word;
    }
  }
  // Before the look-ups below, which add every option they ask for.
  const bool closeDriverGiven = values.count("--close-driver") != 0;
  Setup setup = {values["--tool"],
                 values["--sim"],
                 values["--manager"],
                 values["--windows"],
                 values["--wrapper"],
                 values["--close-driver"],
                 ""};
  const std::size_t known = 3 + values.count("--windows") +
                            values.count("--wrapper") +
                            values.count("--close-driver");
  if (scenarioPath.empty() || values.size() != known || (show && writeBack) ||
      setup.tool.empty() || setup.simulator.empty() || setup.manager.empty() ||
      (closeDriverGiven && !ForWindows(setup))) {
    std::cerr << "usage: quennwick_e2e_runner --tool PATH --sim PATH "
                 "--manager PATH [--windows RUNNER [--close-driver PATH]] "
                 "[--wrapper PROGRAM] [--show | --write-back] SCENARIO\n";
    return 2;
  }
  std::string problem;
  const auto scenario = ReadScenarioFile(scenarioPath, problem);
  if (!scenario) {
    std::cerr << scenarioPath << ": " << problem << "\n";
    return 2;
  }
  const std::string notHere = WhyNotOnThisLeg(*scenario, setup);
  if (!notHere.empty()) {
    std::cout << scenarioPath << ": skipped: " << notHere << "\n";
    return kSkipped;
  }
  if (ForWindows(setup) && ClosesTheConsole(*scenario)) {
    if (setup.closeDriver.empty()) {
      std::cerr << scenarioPath
                << ": a closed console needs --close-driver PATH\n";
      return 2;
    }
    // Asked before the runner takes wine's failed starts on itself.
    setup.copyLogFolder = WineTemporaryFolder(setup);
  }
  if (ForWindows(setup)) {
    // This runner tells wine's failed start from a real run itself.
    setenv("QUENNWICK_WINE_ONE_START", "1", 1);
  }
  const ScratchDir scratch;
  const Outcome outcome = Play(*scenario, setup, scratch);
  if (show) {
    Show(outcome);
    return 0;
  }
  if (writeBack) {
    return WriteBack(scenarioPath, *scenario, outcome);
  }
  return Judge(
      *scenario, outcome, setup,
      AsHandedOver(setup, (scratch.Path() / "config manager").string()));
}
