#include "tests/support/refusing_address.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/device_port.h"
#include "tests/support/loopback_address.h"

RefusingAddress::RefusingAddress() {
  address = OnAFreeAddress([this](const std::string& candidate) {
    sockaddr_in local{};
    bound = BindDevicePort(candidate, &local, false);
    return bound < 0 && errno == EADDRINUSE;
  });
}

RefusingAddress::~RefusingAddress() {
  if (bound >= 0) {
    close(bound);
  }
}
