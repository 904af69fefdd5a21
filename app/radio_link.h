// The main object of one run: the settings from the command line, the
// request/reply buffer, the device connection and the flag that the opening
// sequence hands to the closing one.
#ifndef QUENNWICK_APP_RADIO_LINK_H
#define QUENNWICK_APP_RADIO_LINK_H

#include <memory>
#include <string>

#include "link/simple_socket.h"

class RadioLinkC {
 public:
  RadioLinkC();
  RadioLinkC(const RadioLinkC&) = delete;
  RadioLinkC& operator=(const RadioLinkC&) = delete;
  ~RadioLinkC() = default;

  // Prepares the device, runs the configuration manager, restores the
  // device. Returns 0 when all three succeeded, otherwise -1.
  int Run();

  // Prepares the device over a connection of its own (bridge/open_link).
  // Returns 0, with the connection closed again, or -1.
  int OpenLink();

  // Restores the device over a connection of its own (bridge/close_link).
  // Returns 0 when every request was sent, or -1.
  int CloseLink();

  // The restore after a preparation that failed once a stop request had
  // been taken; its result changes nothing, as the run has failed.
  void RestoreAfterAStoppedPreparation();

  // Sends the request in `buffer` over `connection`; see command_exchange.h.
  // Once the restore's last request has been sent, nothing is left to
  // hand over: the device has everything it needs.
  int ExchangeCommand(char* buffer, bool lastOfTheRestore = false);

  // Holds each request and then, in place, its reply.
  std::unique_ptr<char[]> commandBuffer;
  std::wstring deviceAddress;
  bool rebootAfterwards = false;
  bool force = false;
  std::wstring radioDeviceName;
  std::wstring configManagerPath;
  // Closes itself, if still open, when the RadioLinkC is destroyed.
  SimpleSocketC connection;
  bool firstTestPassed = false;
  // Set once the first connection test has been rejected. Until its
  // outcome is known the device needs the restore that follows a passed
  // test, which a hand-over (app/restore_order.h) must tell from a failed
  // one; firstTestPassed is false in both cases.
  bool firstTestFailed = false;
};

#endif  // QUENNWICK_APP_RADIO_LINK_H
