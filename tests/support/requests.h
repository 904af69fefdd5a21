// What the tool sends and writes, as the tests expect it: the device's
// requests as the sequences send them, without LF CR; the progress lines
// that announce them; the error lines and the failure sentence. Tables,
// the fault sweep and the fixtures all take them from here.
#ifndef QUENNWICK_TESTS_SUPPORT_REQUESTS_H
#define QUENNWICK_TESTS_SUPPORT_REQUESTS_H

#include <sstream>
#include <string>
#include <vector>

namespace requests {

inline const std::string kRclTo38400 = "%R1Q,30169:0,8,1";
inline const std::string kRadioPortTo38400 = "%R1Q,30169:1,8,1";
inline const std::string kRadioPortTo38400Flag0 = "%R1Q,30169:1,8,0";
inline const std::string kRadioDeviceOem22 = "%R1Q,5120:1,\"Satel OEM22\"";
inline const std::string kServiceOn = "%R1Q,30173:1,1";
inline const std::string kTestConnection = "%R1Q,30166:1,1";
inline const std::string kStartForwarding = "%R1Q,30164:0,1";
inline const std::string kStopForwardingRcl = "%R1Q,30165:0,23";
inline const std::string kStopForwardingRadio = "%R1Q,30165:1,23";
inline const std::string kServiceOff = "%R1Q,30173:1,0";
inline const std::string kRclTo115200 = "%R1Q,30169:0,10,1";
inline const std::string kRadioPortTo115200 = "%R1Q,30169:1,10,1";
inline const std::string kRadioPortAndRadioTo115200 = "%R1Q,30169:1,10,0";
inline const std::string kReboot = "%R1Q,112:2";

// The device's reply that accepts a request.
inline const std::string kAcceptedReply = "%R1P,0,0:0\r\n";

}  // namespace requests

// Every request of a run that the device accepts, without /reboot.
inline std::vector<std::string> WholeRun() {
  using namespace requests;
  return {kRclTo38400,          kRadioPortTo38400, kServiceOn,
          kTestConnection,      kStartForwarding,  kStopForwardingRcl,
          kStopForwardingRadio, kServiceOff,       kRclTo115200,
          kRadioPortTo115200};
}

namespace progress {

inline const std::string kRcl = "Setting baud rate for RCL port to 38400...";
inline const std::string kRadioPort =
    "Setting baud rate for internal radio port to 38400...";
inline const std::string kConfiguring = "Configuring radio device...";
inline const std::string kService =
    "Activating SERVICE mode for Satel device...   ";
inline const std::string kTesting = "Testing connection...   ";
inline const std::string kForwarding =
    "Forwarding internal radio port to RCL port...   ";
inline const std::string kRemoving =
    "Removing forwarding of internal radio port to RCL port...   ";
inline const std::string kDeactivating =
    "Deactivating SERVICE mode for Satel device...   ";
inline const std::string kResetRcl =
    "Resetting baud rate for RCL port to 115200...";
inline const std::string kResetRadioPort =
    "Resetting baud rate for internal radio port to 115200...";
inline const std::string kResetRadioPortAndRadio =
    "Resetting baud rate for internal radio port and radio to 115200...";
inline const std::string kRebooting = "Rebooting device...   ";
// Written, with their line feeds, as the configuration manager starts.
inline const std::string kManagerNotes =
    "Starting configuration manager...\n"
    "\n"
    "NOTE: The configuration manager may take a while to terminate,\n"
    "      even if the window is no longer visible.\n";

// The echo of a request that the device accepted.
inline std::string AcceptedEcho(const std::string& request) {
  return ">>> " + request + "\n\r\n<<< " + requests::kAcceptedReply + "\n";
}

// Everything a run prints on standard output when the device accepts every
// request at once.
inline std::string AcceptedRun(bool reboot) {
  using namespace requests;
  std::string out = kRcl + "\n" + AcceptedEcho(kRclTo38400) + kRadioPort +
                    "\n" + AcceptedEcho(kRadioPortTo38400) + kService + "\n" +
                    AcceptedEcho(kServiceOn) + kTesting + "\n" +
                    AcceptedEcho(kTestConnection) + kForwarding + "\n" +
                    AcceptedEcho(kStartForwarding) + kManagerNotes + kRemoving +
                    "\n" + AcceptedEcho(kStopForwardingRcl) +
                    AcceptedEcho(kStopForwardingRadio) + kDeactivating + "\n" +
                    AcceptedEcho(kServiceOff) + kResetRcl + "\n" +
                    AcceptedEcho(kRclTo115200) + kResetRadioPort + "\n" +
                    AcceptedEcho(kRadioPortTo115200);
  if (reboot) {
    out += kRebooting + "\n" + AcceptedEcho(kReboot);
  }
  return out;
}

// The lines of `out` that are neither request nor reply echoes, nor the
// pieces of the request's own LF CR and the replies' CR LF.
inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream stream(out);
  std::string line;
  while (std::getline(stream, line)) {
    if (line.rfind(">>> ", 0) == 0 || line.rfind("<<< ", 0) == 0 ||
        line == "\r" || line.empty()) {
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace progress

// Lines on standard error.
namespace errors {

inline const std::string kNoConnection = "Could not connect to device.";
inline const std::string kRclPort =
    "Could not set baud rate for RCL port - try to clear system RAM and "
    "restart this tool.";
inline const std::string kNoDeviceName = "No device name provided!";
inline const std::string kRadioDevice =
    "Could not configure radio device - try to clear system RAM and restart "
    "this tool.";
inline const std::string kCommunication = "A communication exception occurred.";
// How every failed run ends, blank lines included.
inline const std::string kFailureSentence =
    "\nThe configuration could not be done.\n\n";

}  // namespace errors

#endif  // QUENNWICK_TESTS_SUPPORT_REQUESTS_H
