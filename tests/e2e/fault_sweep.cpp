// Writes the fault sweep's scenario files: every request position of both
// sequences, on two runs (every request accepted; the radio model and the
// second connection test needed), meets each of four faults in turn. What
// the tool must do then follows from one table per run: each request's
// progress lines, the device's own reply, and how the sequence takes a
// rejection of it.
//   quennwick_fault_sweep DIRECTORY
// Old .scenario files in DIRECTORY are removed first.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/scenario_file.h"

namespace {

const std::string kAccepted = "%R1P,0,0:0\r\n";
const std::string kRefused = "%R1P,0,0:4\r\n";
const std::string kManagerNotes =
    "Starting configuration manager...\n"
    "\n"
    "NOTE: The configuration manager may take a while to terminate,\n"
    "      even if the window is no longer visible.\n";
const std::string kCommunicationLost = "A communication exception occurred.\n";
const std::string kFailure = "\nThe configuration could not be done.\n\n";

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
  std::string reply = kAccepted;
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

const std::string kRclLine =
    "Could not set baud rate for RCL port - try to clear system RAM and "
    "restart this tool.";

Position At(std::string progress, std::string request, std::string fault,
            std::string reply = kAccepted) {
  Position position;
  position.progress = std::move(progress);
  position.request = std::move(request);
  position.fault = std::move(fault);
  position.reply = std::move(reply);
  return position;
}

Position Stopping(Position position, std::string errorLine = "") {
  position.onRejection = OnRejection::kStops;
  position.errorLine = std::move(errorLine);
  return position;
}

Position FallingBack(Position position) {
  position.onRejection = OnRejection::kFallsBack;
  return position;
}

// The restore is the same on both runs but for the radio-port request and
// its line, which depend on whether the first connection test passed.
std::vector<Position> Restore(bool firstTestPassed) {
  std::vector<Position> positions = {
      At("Removing forwarding of internal radio port to RCL port...   \n",
         "%R1Q,30165:0,23", "%R1Q,30165:0,23"),
      At("", "%R1Q,30165:1,23", "%R1Q,30165:1,23")};
  if (firstTestPassed) {
    positions.push_back(At("Deactivating SERVICE mode for Satel device...   \n",
                           "%R1Q,30173:1,0", "%R1Q,30173:1,0"));
  }
  positions.push_back(At("Resetting baud rate for RCL port to 115200...\n",
                         "%R1Q,30169:0,10,1", "%R1Q,30169:0,10,1"));
  if (firstTestPassed) {
    positions.push_back(
        At("Resetting baud rate for internal radio port to 115200...\n",
           "%R1Q,30169:1,10,1", "%R1Q,30169:1,10,1"));
  } else {
    positions.push_back(
        At("Resetting baud rate for internal radio port and radio to "
           "115200...\n",
           "%R1Q,30169:1,10,0", "%R1Q,30169:1,10,0"));
  }
  positions.push_back(
      At("Rebooting device...   \n", "%R1Q,112:2", "%R1Q,112:2"));
  return positions;
}

std::vector<Run> Runs() {
  const Position rclPort =
      Stopping(At("Setting baud rate for RCL port to 38400...\n",
                  "%R1Q,30169:0,8,1", "%R1Q,30169:0,8,1"),
               kRclLine);
  const std::string radioLine =
      "Setting baud rate for internal radio port to 38400...\n";
  const Position serviceMode =
      Stopping(At("Activating SERVICE mode for Satel device...   \n",
                  "%R1Q,30173:1,1", "%R1Q,30173:1,1"));
  const Position forwarding =
      Stopping(At("Forwarding internal radio port to RCL port...   \n",
                  "%R1Q,30164:0,1", "%R1Q,30164:0,1"));
  const std::string testLine = "Testing connection...   \n";

  Run accepted{"accepted",
               {"/ip", "@ADDRESS@", "/reboot", "y", "@MANAGER@"},
               {},
               {rclPort,
                Stopping(At(radioLine, "%R1Q,30169:1,8,1", "%R1Q,30169:1,8,1"),
                         "No device name provided!"),
                serviceMode,
                FallingBack(At(testLine, "%R1Q,30166:1,1", "%R1Q,30166:1,1#1")),
                forwarding},
               5,
               6};
  Run fallback{
      "model_needed",
      {"/ip", "@ADDRESS@", "/reboot", "y", "/device", "oem22", "@MANAGER@"},
      {"--needs-model", "--radio-at-115200"},
      {rclPort,
       At(radioLine, "%R1Q,30169:1,8,1", "%R1Q,30169:1,8,1#1", kRefused),
       Stopping(At("Configuring radio device...\n",
                   "%R1Q,5120:1,\"Satel OEM22\"", "5120"),
                "Could not configure radio device - try to clear system RAM "
                "and restart this tool."),
       Stopping(At(radioLine, "%R1Q,30169:1,8,1", "%R1Q,30169:1,8,1#2")),
       serviceMode,
       At(testLine, "%R1Q,30166:1,1", "%R1Q,30166:1,1#1", kRefused),
       Stopping(At("", "%R1Q,30169:1,8,0", "%R1Q,30169:1,8,0")),
       Stopping(At(testLine, "%R1Q,30166:1,1", "%R1Q,30166:1,1#2")),
       forwarding},
      9,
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
      scenario.stdoutText += kManagerNotes;
      scenario.managerRuns = true;
      connection = Connection::kOpen;
    }
    scenario.stdoutText +=
        position.progress + ">>> " + position.request + "\n\r\n";
    if (connection == Connection::kGone) {
      scenario.stderrText += kCommunicationLost;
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
    if (reply == kAccepted || at >= walking->closeStart) {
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
    scenario.stderrText += kFailure;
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
