#include "tests/support/stalled_address.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/device_port.h"
#include "tests/support/loopback_address.h"

StalledAddress::StalledAddress() {
  address = OnAFreeAddress([this](const std::string& candidate) {
    sockaddr_in local{};
    listener = BindDevicePort(candidate, &local, false);
    if (listener < 0) {
      return errno == EADDRINUSE;
    }
    if (listen(listener, 0) != 0) {
      close(listener);
      listener = -1;
      return false;
    }
    // A queue of none holds one connection and drops the next openings.
    for (int& filler : fillers) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    return false;
  });
}

StalledAddress::~StalledAddress() {
  for (const int filler : fillers) {
    if (filler >= 0) {
      close(filler);
    }
  }
  if (listener >= 0) {
    close(listener);
  }
}
