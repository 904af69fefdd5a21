// Restores the device after the configuration manager has ended: forwarding
// removed, SERVICE mode off (only if the first connection test passed), both
// ports back to 115200 baud, and a reboot when asked for. Replies are echoed
// but never judged; only a lost connection stops the sequence.

#include "app/radio_link.h"
#include "bridge/step_pause.h"
#include "link/command_exchange.h"
#include "link/console_line.h"
#include "link/device_commands.h"
#include "platform/platform.h"

using device_commands::kInternalRadioPort;
using device_commands::kRate115200;
using device_commands::kRclPort;
using device_commands::LastFlag;

int RadioLinkC::CloseLink() {
  if (connection.Connect(deviceAddress) != 0) {
    PrintErrorLine({"Could not connect to device."});
    return -1;
  }
  char* const buffer = commandBuffer.get();
  const auto exchangeAndPause = [this, buffer](bool last = false) {
    ExchangeCommand(buffer, last);
    platform::Pause(kStepPauseMs);
  };

  try {
    PrintLine({"Removing forwarding of internal radio port to RCL port...   "});
    device_commands::StopPortForwarding(buffer, kRclPort);
    exchangeAndPause();
    device_commands::StopPortForwarding(buffer, kInternalRadioPort);
    exchangeAndPause();

    if (firstTestPassed) {
      PrintLine({"Deactivating SERVICE mode for Satel device...   "});
      device_commands::SetServiceMode(buffer,
                                      device_commands::ServiceMode::kOff);
      exchangeAndPause();
    }

    PrintLine({"Resetting baud rate for RCL port to 115200..."});
    device_commands::SetPortBaudRate(buffer, kRclPort, kRate115200,
                                     LastFlag::kOne);
    exchangeAndPause();

    // The radio itself moved along with its port only when the first test
    // failed; then both go back together.
    PrintLine({"Resetting baud rate for internal radio port",
               firstTestPassed ? " " : " and radio ", "to 115200..."});
    device_commands::SetPortBaudRate(
        buffer, kInternalRadioPort, kRate115200,
        firstTestPassed ? LastFlag::kOne : LastFlag::kZero);
    exchangeAndPause(!rebootAfterwards);

    if (rebootAfterwards) {
      PrintLine({"Rebooting device...   "});
      device_commands::RebootDevice(buffer);
      exchangeAndPause(true);
    }
  } catch (const SocketExceptionC&) {
    PrintErrorLine({"A communication exception occurred."});
    return -1;
  }

  connection.Close();
  return 0;
}
