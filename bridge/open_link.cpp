// Prepares the device for the configuration manager: both ports to 38400
// baud, the radio model when the radio port needs it, SERVICE mode on, a
// connection test with one retry, and forwarding of the radio port to the
// RCL port. Stops at the first rejection that has no fallback.
#include <algorithm>
#include <string>

#include "app/radio_link.h"
#include "bridge/step_pause.h"
#include "link/command_exchange.h"
#include "link/console_line.h"
#include "link/device_commands.h"
#include "platform/platform.h"

using device_commands::kInternalRadioPort;
using device_commands::kRate38400;
using device_commands::kRclPort;
using device_commands::LastFlag;

namespace {

// A line for standard error, then the failure.
bool Fail(const char* errorLine) {
  PrintErrorLine({errorLine});
  return false;
}

// The radio model's name as the device takes it. It comes from the
// command line's fixed table of models ("Satel OEM20", "Satel OEM22"), all
// ASCII, so each wide character is the byte it stands for.
std::string ToNarrowText(const std::wstring& name) {
  std::string text(name.size(), '\0');
  std::transform(name.begin(), name.end(), text.begin(), [](wchar_t character) {
    return static_cast<char>(character);
  });
  return text;
}

// The steps of the opening sequence, in the order they are taken. Each
// returns true when the sequence may go on; a false one has written its
// error line, if it has one.
class OpeningSteps {
 public:
  explicit OpeningSteps(RadioLinkC& link)
      : link_(link), buffer_(link.commandBuffer.get()) {}

  bool SetRclPortTo38400() {
    PrintLine({"Setting baud rate for RCL port to 38400..."});
    device_commands::SetPortBaudRate(buffer_, kRclPort, kRate38400,
                                     LastFlag::kOne);
    if (link_.ExchangeCommand(buffer_) != 0) {
      return Fail(
          "Could not set baud rate for RCL port - try to clear system RAM "
          "and restart this tool.");
    }
    return true;
  }

  // The radio port takes the rate only once it knows its radio model: when
  // it refuses, the model is configured and the rate is asked for again.
  bool SetRadioPortTo38400WithModelFallback() {
    if (SetRadioPortTo38400()) {
      return true;
    }
    return ConfigureRadioModel() && SetRadioPortTo38400();
  }

  bool ActivateServiceMode() {
    platform::Pause(kStepPauseMs);
    PrintLine({"Activating SERVICE mode for Satel device...   "});
    device_commands::SetServiceMode(buffer_, device_commands::ServiceMode::kOn);
    return link_.ExchangeCommand(buffer_) == 0;
  }

  // When the first test fails, the radio may still run at its old rate:
  // the radio port moves with last flag 0 and the test runs once more.
  // `force` goes on past both outcomes. Records in `firstTestPassed`
  // which restore the device needs.
  bool TestConnectionWithRetry() {
    if (TestConnection()) {
      link_.firstTestPassed = true;
      return true;
    }
    link_.firstTestPassed = false;
    link_.firstTestFailed = true;
    device_commands::SetPortBaudRate(buffer_, kInternalRadioPort, kRate38400,
                                     LastFlag::kZero);
    if (link_.ExchangeCommand(buffer_) != 0 && !link_.force) {
      return false;
    }
    return TestConnection() || link_.force;
  }

  bool ForwardRadioPortToRclPort() {
    platform::Pause(kStepPauseMs);
    PrintLine({"Forwarding internal radio port to RCL port...   "});
    device_commands::StartPortForwarding(buffer_);
    return link_.ExchangeCommand(buffer_) == 0;
  }

 private:
  bool SetRadioPortTo38400() {
    platform::Pause(kStepPauseMs);
    PrintLine({"Setting baud rate for internal radio port to 38400..."});
    device_commands::SetPortBaudRate(buffer_, kInternalRadioPort, kRate38400,
                                     LastFlag::kOne);
    return link_.ExchangeCommand(buffer_) == 0;
  }

  bool ConfigureRadioModel() {
    if (link_.radioDeviceName.empty()) {
      return Fail("No device name provided!");
    }
    const std::string radioName = ToNarrowText(link_.radioDeviceName);
    PrintLine({"Configuring radio device..."});
    device_commands::SetRadioDevice(buffer_, kInternalRadioPort,
                                    radioName.c_str());
    if (link_.ExchangeCommand(buffer_) != 0) {
      return Fail(
          "Could not configure radio device - try to clear system RAM and "
          "restart this tool.");
    }
    return true;
  }

  bool TestConnection() {
    platform::Pause(kStepPauseMs);
    PrintLine({"Testing connection...   "});
    device_commands::TestRadioConnection(buffer_);
    return link_.ExchangeCommand(buffer_) == 0;
  }

  RadioLinkC& link_;
  char* const buffer_;
};

}  // namespace

int RadioLinkC::OpenLink() {
  if (connection.Connect(deviceAddress) != 0) {
    Fail("Could not connect to device.");
    return -1;
  }
  OpeningSteps steps(*this);
  try {
    const bool prepared = steps.SetRclPortTo38400() &&
                          steps.SetRadioPortTo38400WithModelFallback() &&
                          steps.ActivateServiceMode() &&
                          steps.TestConnectionWithRetry() &&
                          steps.ForwardRadioPortToRclPort();
    if (!prepared) {
      return -1;
    }
  } catch (const SocketExceptionC&) {
    Fail("A communication exception occurred.");
    return -1;
  }
  platform::Pause(kStepPauseMs);
  connection.Close();
  return 0;
}
