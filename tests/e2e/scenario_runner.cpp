// Runs one end-to-end scenario: the device simulator on a loopback address
// picked when it starts, the real Quennwick binary against it with the
// stand-in configuration manager, then compares everything that came out
// with what the scenario file says.
//   quennwick_e2e_runner --tool PATH --sim PATH --manager PATH
//                        [--windows RUNNER]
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
// everything matched, or when the file was written back.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/text_escapes.h"
#include "tests/e2e/scenario_file.h"
#include "tests/support/background_program.h"
#include "tests/support/file_text.h"
#include "tests/support/program_run.h"
#include "tests/support/refusing_address.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulator_process.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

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

struct Setup {
  std::string tool;
  std::string simulator;
  std::string manager;
  std::string windowsRunner;  // empty: the tool runs natively
  std::string wrapper;        // empty: the tool runs by itself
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
  std::vector<std::string> requests;
  std::vector<std::string> states;
  bool deviceListened = true;
  int deviceExit = 0;
  bool managerRan = false;
  std::string managerDirectory;
  std::string managerArgumentCount;
  std::string managerInheritedDescriptors;  // POSIX only
};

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

  // The device's address is picked now, so that runs side by side never
  // meet; with no device, an address where connections are refused.
  Outcome outcome;
  std::vector<std::string> deviceFlags = {"--log", log};
  const auto flags = Substitute(scenario.deviceFlags, values);
  deviceFlags.insert(deviceFlags.end(), flags.begin(), flags.end());
  std::optional<SimulatorProcess> device;
  std::optional<RefusingAddress> nobody;
  if (scenario.deviceRuns) {
    device.emplace(setup.simulator, deviceFlags);
    outcome.deviceListened = device->Listening();
    values["@ADDRESS@"] = device->Address();
    if (!outcome.deviceListened) {
      std::cerr << "the device did not start: " << device->Program().Output();
    }
  } else {
    nobody.emplace();
    outcome.deviceListened = nobody->Held();
    values["@ADDRESS@"] = nobody->Address();
  }
  if (outcome.deviceListened) {
    std::vector<std::string> arguments =
        Substitute(scenario.quennwickArguments, values);
    if (Launcher(setup) != setup.tool) {
      arguments.insert(arguments.begin(), setup.tool);
    }
    outcome.tool = RunProgram(Launcher(setup), arguments);
    if (WineFailedToStart(setup, outcome.tool, log, record)) {
      std::cout
          << "wine ended Quennwick.exe with exit code 1 before it printed "
             "anything, nothing reached the device and the manager did "
             "not run: wine's own failed start; starting it once more\n";
      outcome.tool = RunProgram(Launcher(setup), arguments);
    }
  }
  if (device) {
    outcome.deviceExit = device->Program().Stop(SIGTERM);
  }
  for (const std::string& line : Lines(ReadWholeFile(log))) {
    const std::size_t event = line.find(' ') + 1;
    const std::size_t detail = line.find(' ', event);
    if (event == 0 || detail == std::string::npos) {
      continue;
    }
    const std::string name = line.substr(event, detail - event);
    if (name == "request") {
      outcome.requests.push_back(line.substr(detail + 1));
    } else if (name == "state") {
      outcome.states.push_back(line.substr(detail + 1));
    }
  }
  const auto recorded = Lines(ReadWholeFile(record));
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

void Show(const Outcome& outcome) {
  std::cout << "exit: " << outcome.tool.exitStatus << "\n"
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
// did not serve, or a tool that a signal ended.
int WriteBack(const std::string& path, const Scenario& scenario,
              const Outcome& outcome) {
  if (!outcome.deviceListened || outcome.deviceExit != 0 ||
      outcome.tool.killedBySignal) {
    std::cerr << path
              << ": not written back: the device did not serve, or "
                 "Quennwick died from a signal\n";
    return 1;
  }
  Scenario observed = scenario;
  observed.exitStatus = outcome.tool.exitStatus;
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
  verdict.Expect(!outcome.tool.killedBySignal, "Quennwick died from a signal");
  verdict.Expect(outcome.tool.exitStatus == scenario.exitStatus,
                 "exit status " + std::to_string(outcome.tool.exitStatus) +
                     ", expected " + std::to_string(scenario.exitStatus));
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
    // The runner starts the tool with the standard three only, so any
    // other descriptor here is one the tool leaked to its child. Under a
    // wrapper the child also sees the wrapper's own (valgrind's log), so
    // the plain runs make this check; the Windows stand-in does not count.
    verdict.Expect(!setup.wrapper.empty() || ForWindows(setup) ||
                       outcome.managerInheritedDescriptors == "0",
                   "the configuration manager inherited " +
                       outcome.managerInheritedDescriptors + " descriptors");
  }
  if (verdict.Failed()) {
    return 1;
  }
  std::cout << "scenario passed\n";
  return 0;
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
  const Setup setup = {values["--tool"], values["--sim"], values["--manager"],
                       values["--windows"], values["--wrapper"]};
  const std::size_t known =
      3 + values.count("--windows") + values.count("--wrapper");
  if (scenarioPath.empty() || values.size() != known || (show && writeBack) ||
      setup.tool.empty() || setup.simulator.empty() || setup.manager.empty()) {
    std::cerr << "usage: quennwick_e2e_runner --tool PATH --sim PATH "
                 "--manager PATH [--windows RUNNER] "
                 "[--wrapper PROGRAM] [--show | --write-back] SCENARIO\n";
    return 2;
  }
  std::string problem;
  const auto scenario = ReadScenarioFile(scenarioPath, problem);
  if (!scenario) {
    std::cerr << scenarioPath << ": " << problem << "\n";
    return 2;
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
