#include "link/device_commands.h"

#include <cstdio>

#include "link/command_exchange.h"

namespace device_commands {

namespace {

constexpr int kSetPortBaudRate = 30169;
constexpr int kSetRadioDevice = 5120;
constexpr int kSetServiceMode = 30173;
constexpr int kTestRadioConnection = 30166;
constexpr int kStartPortForwarding = 30164;
constexpr int kStopPortForwarding = 30165;
constexpr int kRebootDevice = 112;

// Every request fits the buffer many times over, so nothing is cut short.
template <class... Arguments>
void Form(char* buffer, const char* format, Arguments... arguments) {
  static_cast<void>(
      std::snprintf(buffer, kCommandBufferSize, format, arguments...));
}

}  // namespace

// Every request ends in LF CR, in that order: the device's framing.

void SetPortBaudRate(char* buffer, int port, int rateCode, LastFlag lastFlag) {
  const char* format = lastFlag == LastFlag::kOne ? "%%R1Q,%d:%d,%d,1\n\r"
                                                  : "%%R1Q,%d:%d,%d,0\n\r";
  Form(buffer, format, kSetPortBaudRate, port, rateCode);
}

void SetRadioDevice(char* buffer, int port, const char* radioName) {
  Form(buffer, "%%R1Q,%d:%d,\"%s\"\n\r", kSetRadioDevice, port, radioName);
}

void SetServiceMode(char* buffer, ServiceMode mode) {
  const char* format =
      mode == ServiceMode::kOn ? "%%R1Q,%d:1,1\n\r" : "%%R1Q,%d:1,0\n\r";
  Form(buffer, format, kSetServiceMode);
}

void TestRadioConnection(char* buffer) {
  Form(buffer, "%%R1Q,%d:%d,%d\n\r", kTestRadioConnection, 1, 1);
}

void StartPortForwarding(char* buffer) {
  Form(buffer, "%%R1Q,%d:%d,%d\n\r", kStartPortForwarding, kRclPort,
       kInternalRadioPort);
}

void StopPortForwarding(char* buffer, int port) {
  const char* format =
      port == kRclPort ? "%%R1Q,%d:0,23\n\r" : "%%R1Q,%d:1,23\n\r";
  Form(buffer, format, kStopPortForwarding);
}

void RebootDevice(char* buffer) {
  Form(buffer, "%%R1Q,%d:2\n\r", kRebootDevice);
}

}  // namespace device_commands
