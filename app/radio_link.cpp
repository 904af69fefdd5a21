#include "app/radio_link.h"

#include <exception>
#include <string>

#include "app/restore_order.h"
#include "launcher/process_launcher.h"
#include "link/command_exchange.h"
#include "link/console_line.h"
#include "platform/platform.h"

// The buffer's contents are left uninitialised: every request is formed
// into it before anything reads it.
RadioLinkC::RadioLinkC() : commandBuffer(new char[kCommandBufferSize]) {}

// Every request goes through here. From the first one on, the device is
// changed until the restore has ended, so a stop request is held, not
// obeyed, and what the restore needs is kept ready to hand over, up to
// the send of its last request: a copy that took over after that would
// restore the device a second time, and reboot it twice.
int RadioLinkC::ExchangeCommand(char* buffer, bool lastOfTheRestore) {
  platform::HoldStopRequests();
  platform::SetRestoreOrder(FormatRestoreOrder(*this));
  if (!lastOfTheRestore) {
    return ::ExchangeCommand(buffer, connection);
  }
  EchoRequest(buffer);
  platform::SendLastRestoreRequest(
      [this, buffer] { return SendRequest(buffer, connection); });
  return AwaitReplyCode(buffer, connection);
}

// Once the tool has been asked to stop, a reply later than the bound counts
// as lost, and the preparation fails where the same device left alone
// would have been prepared in full: the stop, not the device, cost the
// preparation its end, so the device gets its restore. Which restore
// follows as the hand-over's does: the one after a passed first test
// unless that test is known to have failed.
void RadioLinkC::RestoreAfterAStoppedPreparation() {
  connection.Close();
  firstTestPassed = !firstTestFailed;
  CloseLink();
}

namespace {

// Memory that runs out while the manager's path and directory are formed
// is a failed start: the device has been prepared and must be restored.
bool LaunchConfigManager(const std::wstring& path) {
  try {
    ProcessLauncherC launcher(path);
    return launcher.Launch() == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int RadioLinkC::Run() {
  if (OpenLink() != 0) {
    if (platform::StopRequested()) {
      RestoreAfterAStoppedPreparation();
    }
    // Without a stop, the device stays as the failed preparation left it.
    platform::SetRestoreOrder(L"");
    return -1;
  }

  PrintLine({"Starting configuration manager...\n"});
  PrintLine({"NOTE: The configuration manager may take a while to terminate,"});
  PrintLine({"      even if the window is no longer visible."});

  const bool launched = LaunchConfigManager(configManagerPath);
  const bool closed = CloseLink() == 0;
  platform::SetRestoreOrder(L"");
  // A run that was asked to stop is no success, restored or not.
  return launched && closed && !platform::StopRequested() ? 0 : -1;
}
