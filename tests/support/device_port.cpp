#include "tests/support/device_port.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "link/simple_socket.h"

int BindDevicePort(const std::string& address, sockaddr_in* bound,
                   bool reusable) {
  *bound = sockaddr_in{};
  bound->sin_family = AF_INET;
  bound->sin_port = htons(static_cast<std::uint16_t>(kDevicePort));
  if (inet_pton(AF_INET, address.c_str(), &bound->sin_addr) != 1) {
    errno = EINVAL;
    return -1;
  }
  const int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socketFd < 0) {
    return -1;
  }
  if (reusable) {
    const int reuse = 1;
    setsockopt(socketFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  }
  if (bind(socketFd, reinterpret_cast<sockaddr*>(bound), sizeof(*bound)) != 0) {
    const int cause = errno;
    close(socketFd);
    errno = cause;
    return -1;
  }
  return socketFd;
}
