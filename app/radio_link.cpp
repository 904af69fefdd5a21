#include "app/radio_link.h"

#include <iostream>

#include "launcher/process_launcher.h"
#include "link/command_exchange.h"

// The buffer's contents are left uninitialised: every request is formed
// into it before anything reads it.
RadioLinkC::RadioLinkC() : commandBuffer(new char[kCommandBufferSize]) {}

int RadioLinkC::ExchangeCommand(char* buffer) {
  return ::ExchangeCommand(buffer, connection);
}

int RadioLinkC::Run() {
  if (OpenLink() != 0) {
    return -1;
  }

  std::cout << "Starting configuration manager...\n" << std::endl;
  std::cout << "NOTE: The configuration manager may take a while to terminate,"
            << std::endl;
  std::cout << "      even if the window is no longer visible." << std::endl;

  ProcessLauncherC launcher(configManagerPath);
  const bool launched = launcher.Launch() == 0;
  const bool closed = CloseLink() == 0;
  return launched && closed ? 0 : -1;
}
