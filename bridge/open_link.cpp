// Prepares the device for the configuration manager: both ports to 38400
// baud, the radio model when the radio port needs it, SERVICE mode on, a
// connection test with one retry, and forwarding of the radio port to the
// RCL port. Stops at the first rejection that has no fallback.
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/radio_link.h"
#include "bridge/step_pause.h"
#include "link/command_exchange.h"
#include "link/device_commands.h"
#include "platform/platform.h"

using device_commands::kInternalRadioPort;
using device_commands::kRate38400;
using device_commands::kRclPort;
using device_commands::LastFlag;

namespace {

int Fail(const char* errorLine) {
  std::cerr << errorLine << std::endl;
  return -1;
}

// Converts into a zero-filled buffer, one byte short of its size so that
// the text always ends in a zero. A name that cannot be converted is sent
// empty.
void ToNarrowText(const std::wstring& name, char (&text)[kCommandBufferSize]) {
  // The tool has one thread, so the converter's shared state is safe.
  const std::size_t length = std::wcstombs(  // NOLINT(concurrency-mt-unsafe)
      text, name.c_str(), sizeof(text) - 1);
  if (length == static_cast<std::size_t>(-1)) {
    text[0] = '\0';
  }
}

}  // namespace

int RadioLinkC::OpenLink() {
  if (connection.Connect(deviceAddress) != 0) {
    return Fail("Could not connect to device.");
  }
  char* const buffer = commandBuffer.get();
  // Each of these two steps can be sent twice.
  const auto setRadioPortTo38400 = [this, buffer] {
    platform::Pause(kStepPauseMs);
    std::cout << "Setting baud rate for internal radio port to 38400..."
              << std::endl;
    device_commands::SetPortBaudRate(buffer, kInternalRadioPort, kRate38400,
                                     LastFlag::kOne);
    return ExchangeCommand(buffer);
  };
  const auto testConnection = [this, buffer] {
    platform::Pause(kStepPauseMs);
    std::cout << "Testing connection...   " << std::endl;
    device_commands::TestRadioConnection(buffer);
    return ExchangeCommand(buffer);
  };

  try {
    std::cout << "Setting baud rate for RCL port to 38400..." << std::endl;
    device_commands::SetPortBaudRate(buffer, kRclPort, kRate38400,
                                     LastFlag::kOne);
    if (ExchangeCommand(buffer) != 0) {
      return Fail(
          "Could not set baud rate for RCL port - try to clear system RAM "
          "and restart this tool.");
    }

    if (setRadioPortTo38400() != 0) {
      // The radio port takes the rate only once it knows its radio model.
      if (radioDeviceName.empty()) {
        return Fail("No device name provided!");
      }
      char radioName[kCommandBufferSize] = {};
      ToNarrowText(radioDeviceName, radioName);
      std::cout << "Configuring radio device..." << std::endl;
      device_commands::SetRadioDevice(buffer, kInternalRadioPort, radioName);
      if (ExchangeCommand(buffer) != 0) {
        return Fail(
            "Could not configure radio device - try to clear system RAM and "
            "restart this tool.");
      }

      if (setRadioPortTo38400() != 0) {
        return -1;
      }
    }

    platform::Pause(kStepPauseMs);
    std::cout << "Activating SERVICE mode for Satel device...   " << std::endl;
    device_commands::SetServiceMode(buffer, device_commands::ServiceMode::kOn);
    if (ExchangeCommand(buffer) != 0) {
      return -1;
    }

    if (testConnection() == 0) {
      firstTestPassed = true;
    } else {
      // The radio may still run at its old rate: move the radio port with
      // last flag 0 and test once more. `force` ignores both outcomes.
      device_commands::SetPortBaudRate(buffer, kInternalRadioPort, kRate38400,
                                       LastFlag::kZero);
      if (ExchangeCommand(buffer) != 0 && !force) {
        return -1;
      }
      if (testConnection() != 0 && !force) {
        return -1;
      }
      firstTestPassed = false;
    }

    platform::Pause(kStepPauseMs);
    std::cout << "Forwarding internal radio port to RCL port...   "
              << std::endl;
    device_commands::StartPortForwarding(buffer);
    if (ExchangeCommand(buffer) != 0) {
      return -1;
    }
  } catch (const SocketExceptionC&) {
    return Fail("A communication exception occurred.");
  }

  platform::Pause(kStepPauseMs);
  connection.Close();
  return 0;
}
