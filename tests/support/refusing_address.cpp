#include "tests/support/refusing_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "link/simple_socket.h"
#include "tests/support/loopback_address.h"

RefusingAddress::RefusingAddress() {
  address = OnAFreeAddress([this](const std::string& candidate) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(kDevicePort));
    inet_pton(AF_INET, candidate.c_str(), &local.sin_addr);
    bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(bound, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
      return false;
    }
    const bool inUse = errno == EADDRINUSE;
    close(bound);
    bound = -1;
    return inUse;
  });
}

RefusingAddress::~RefusingAddress() {
  if (bound >= 0) {
    close(bound);
  }
}
