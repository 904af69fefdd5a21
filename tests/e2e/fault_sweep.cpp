// Writes the fault sweep's scenario files: every request position of both
// sequences, on two runs (every request accepted; the radio model and the
// second connection test needed), meets each of four faults in turn. What
// the tool must do then follows from one table per run: each request's
// progress lines, the device's own reply, and how the sequence takes a
// rejection of it.
//   quennwick_fault_sweep DIRECTORY
// Old .scenario files in DIRECTORY are removed first.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/scenario_file.h"
#include "tests/support/requests.h"

namespace {

using namespace requests;
namespace line = progress;

const std::string kRefused = "%R1P,0,0:4\r\n";

// How the sequence takes a rejection of a request, a missing reply
// included.
enum class OnRejection {
  kStops,     // the tool fails here, with `errorLine` if it has one
  kGoesOn,    // the next request follows as if it had been accepted
  kFallsBack  // the next request is the radio-port change with last flag 0
};

struct Position {
  std::string progress;  // lines written before the request
  std::string request;   // without its LF CR
  std::string fault;     // how the simulator picks out this request
  std::string reply = kAcceptedReply;
  OnRejection onRejection = OnRejection::kGoesOn;
  std::string errorLine;
};

struct Run {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<std::string> deviceFlags;
  std::vector<Position> positions;
  std::size_t closeStart;  // the first position of the restore
  std::size_t fallback;    // where kFallsBack continues, in the other run
};

// `progressLine`, when there is one, is written before the request;
// `fault` picks the request out for the simulator, by default by its text.
Position At(const std::string& progressLine, const std::string& request,
            const std::string& fault = "", std::string reply = kAcceptedReply) {
  Position position;
  position.progress = progressLine.empty() ? "" : progressLine + "\n";
  position.request = request;
  position.fault = fault.empty() ? request : fault;
  position.reply = std::move(reply);
  return position;
}

Position Stopping(Position position, const std::string& errorLine = "") {
  position.onRejection = OnRejection::kStops;
  position.errorLine = errorLine;
  return position;
}

Position FallingBack(Position position) {
  position.onRejection = OnRejection::kFallsBack;
  return position;
}

// The restore is the same on both runs but for the radio-port request and
// its line, which depend on whether the first connection test passed.
std::vector<Position> Restore(bool firstTestPassed) {
  std::vector<Position> positions = {At(line::kRemoving, kStopForwardingRcl),
                                     At("", kStopForwardingRadio)};
  if (firstTestPassed) {
    positions.push_back(At(line::kDeactivating, kServiceOff));
  }
  positions.push_back(At(line::kResetRcl, kRclTo115200));
  if (firstTestPassed) {
    positions.push_back(At(line::kResetRadioPort, kRadioPortTo115200));
  } else {
    positions.push_back(
        At(line::kResetRadioPortAndRadio, kRadioPortAndRadioTo115200));
  }
  positions.push_back(At(line::kRebooting, kReboot));
  return positions;
}

// Where `request` first comes among `positions`.
std::size_t PositionOf(const std::vector<Position>& positions,
                       const std::string& request) {
  const auto found = std::find_if(positions.begin(), positions.end(),
                                  [&request](const Position& position) {
                                    return position.request == request;
                                  });
  return static_cast<std::size_t>(found - positions.begin());
}

// The Nth request of the run with this text.
std::string Occurrence(const std::string& request, int n) {
  return request + "#" + std::to_string(n);
}

std::vector<Run> Runs() {
  const Position rclPort =
      Stopping(At(line::kRcl, kRclTo38400), errors::kRclPort);
  const Position serviceMode = Stopping(At(line::kService, kServiceOn));
  const Position forwarding = Stopping(At(line::kForwarding, kStartForwarding));

  const std::vector<Position> acceptedOpening = {
      rclPort,
      Stopping(At(line::kRadioPort, kRadioPortTo38400), errors::kNoDeviceName),
      serviceMode,
      FallingBack(
          At(line::kTesting, kTestConnection, Occurrence(kTestConnection, 1))),
      forwarding};
  const std::vector<Position> modelOpening = {
      rclPort,
      At(line::kRadioPort, kRadioPortTo38400, Occurrence(kRadioPortTo38400, 1),
         kRefused),
      // By its command number: the model's name is in the request.
      Stopping(At(line::kConfiguring, kRadioDeviceOem22, "5120"),
               errors::kRadioDevice),
      Stopping(At(line::kRadioPort, kRadioPortTo38400,
                  Occurrence(kRadioPortTo38400, 2))),
      serviceMode,
      At(line::kTesting, kTestConnection, Occurrence(kTestConnection, 1),
         kRefused),
      Stopping(At("", kRadioPortTo38400Flag0)),
      Stopping(
          At(line::kTesting, kTestConnection, Occurrence(kTestConnection, 2))),
      forwarding};

  // The restore begins where each opening ends; a failed first test of the
  // accepted run goes on where the other run moves the radio port with
  // last flag 0. The model run never falls back, so its own is unused.
  Run accepted{"accepted",
               {"/ip", "@ADDRESS@", "/reboot", "y", "@MANAGER@"},
               {},
               acceptedOpening,
               acceptedOpening.size(),
               PositionOf(modelOpening, kRadioPortTo38400Flag0)};
  Run fallback{
      "model_needed",
      {"/ip", "@ADDRESS@", "/reboot", "y", "/device", "oem22", "@MANAGER@"},
      {"--needs-model", "--radio-at-115200"},
      modelOpening,
      modelOpening.size(),
      0};
  for (Run* run : {&accepted, &fallback}) {
    const auto restore = Restore(run == &accepted);
    run->positions.insert(run->positions.end(), restore.begin(), restore.end());
  }
  return {accepted, fallback};
}

// What is left of the connection after a fault.
enum class Connection {
  kOpen,
  // The device closed in order: the tool's side stays open, so its next
  // request still goes out; the device's system answers it with a reset,
  // and that request's reply is missing too.
  kClosedByDevice,
  kGone  // the tool has closed its side; its next request throws
};

struct Fault {
  std::string name;
  std::string action;  // for the simulator's --fault
  std::string reply;   // what arrives in its place; empty: nothing
  Connection leaves = Connection::kOpen;
};

const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      {"closes", "silent", "", Connection::kClosedByDevice},
      {"resets", "reset", "", Connection::kGone},
      {"garbage", "raw:garbage\\r\\n", "garbage\r\n"},
      {"code_7", "code:7", "%R1P,0,0:7\r\n"}};
  return faults;
}

// Walks the run as the tool must, with `fault` at position `faulted`.
Scenario Expected(const std::vector<Run>& runs, std::size_t runIndex,
                  std::size_t faulted, const Fault& fault) {
  const Run& run = runs[runIndex];
  Scenario scenario;
  scenario.quennwickArguments = run.arguments;
  scenario.deviceFlags = run.deviceFlags;
  scenario.deviceFlags.push_back("--fault");
  scenario.deviceFlags.push_back(run.positions[faulted].fault + "=" +
                                 fault.action);

  const Run* walking = &run;
  Connection connection = Connection::kOpen;
  bool failed = false;
  for (std::size_t at = 0; at < walking->positions.size() && !failed; ++at) {
    const Position& position = walking->positions[at];
    if (at == walking->closeStart) {
      scenario.stdoutText += line::kManagerNotes;
      scenario.managerRuns = true;
      connection = Connection::kOpen;
    }
    scenario.stdoutText +=
        position.progress + ">>> " + position.request + "\n\r\n";
    if (connection == Connection::kGone) {
      scenario.stderrText += errors::kCommunication + "\n";
      failed = true;
      break;
    }
    const bool hit = walking == &run && at == faulted;
    std::string reply = hit ? fault.reply : position.reply;
    if (connection == Connection::kClosedByDevice) {
      reply.clear();
      connection = Connection::kGone;
    } else {
      scenario.requests.push_back(position.request);
      connection = hit ? fault.leaves : Connection::kOpen;
    }
    if (reply.empty()) {
      scenario.stdoutText += "--- Response timed out\n";
    } else {
      scenario.stdoutText += "<<< " + reply + "\n";
    }
    if (reply == kAcceptedReply || at >= walking->closeStart) {
      continue;
    }
    if (position.onRejection == OnRejection::kStops) {
      if (!position.errorLine.empty()) {
        scenario.stderrText += position.errorLine + "\n";
      }
      failed = true;
    } else if (position.onRejection == OnRejection::kFallsBack) {
      walking = &runs[1 - runIndex];
      at = run.fallback - 1;
    }
  }
  if (failed) {
    scenario.stderrText += errors::kFailureSentence;
  }
  scenario.exitStatus = failed ? 255 : 0;
  return scenario;
}

}  // namespace

int main(int argc, const char* const argv[]) {
  if (argc != 2) {
    std::cerr << "usage: quennwick_fault_sweep DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".scenario") {
      std::filesystem::remove(entry.path());
    }
  }
  const std::vector<Run> runs = Runs();
  for (std::size_t runIndex = 0; runIndex < runs.size(); ++runIndex) {
    const Run& run = runs[runIndex];
    for (std::size_t at = 0; at < run.positions.size(); ++at) {
      for (const Fault& fault : Faults()) {
        const std::string name = run.name + "_" + (at < 9 ? "0" : "") +
                                 std::to_string(at + 1) + "_" + fault.name;
        const std::string comment =
            "Generated by quennwick_fault_sweep: " + run.positions[at].request +
            " (request " + std::to_string(at + 1) + " of the " + run.name +
            " run) " + fault.name + ".";
        std::ofstream(directory / (name + ".scenario"), std::ios::binary)
            << ScenarioText(Expected(runs, runIndex, at, fault), comment);
      }
    }
  }
  return 0;
}
