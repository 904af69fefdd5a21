#include "tests/support/loopback_device.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tests/support/device_port.h"
#include "tests/support/loopback_address.h"

namespace {

constexpr int kWaitLimitMs = 10000;

// A listening socket on address:kDevicePort, or -1 with errno set.
int Listen(const std::string& address) {
  sockaddr_in local{};
  const int listener = BindDevicePort(address, &local, true);
  if (listener < 0) {
    return -1;
  }
  if (listen(listener, 4) != 0) {
    const int cause = errno;
    close(listener);
    errno = cause;
    return -1;
  }
  return listener;
}

bool Readable(int descriptor) {
  pollfd watch{descriptor, POLLIN, 0};
  return poll(&watch, 1, kWaitLimitMs) == 1;
}

}  // namespace

LoopbackDevice::LoopbackDevice(std::function<void(int connection)> serve,
                               int connections) {
  address = OnAFreeAddress([this](const std::string& candidate) {
    listener = Listen(candidate);
    return listener < 0 && errno == EADDRINUSE;
  });
  if (listener < 0) {
    return;
  }
  server = std::thread([this, serve = std::move(serve), connections] {
    for (int served = 0; served < connections; ++served) {
      if (!Readable(listener)) {
        return;
      }
      const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        return;
      }
      serve(connection);
      close(connection);
    }
  });
}

LoopbackDevice::~LoopbackDevice() {
  // A connection that never came (a run that ended before its restore)
  // is not waited out: the listener's shutdown wakes the wait for it.
  if (listener >= 0) {
    shutdown(listener, SHUT_RDWR);
  }
  if (server.joinable()) {
    server.join();
  }
  if (listener >= 0) {
    close(listener);
  }
}

std::string ReadRequest(int connection) {
  std::string request;
  char byte = 0;
  while (Readable(connection) && recv(connection, &byte, 1, 0) == 1) {
    request.push_back(byte);
    if (request.size() >= 2 &&
        request.compare(request.size() - 2, 2, "\n\r") == 0) {
      break;
    }
  }
  return request;
}

void SendText(int connection, const std::string& text) {
  send(connection, text.data(), text.size(), MSG_NOSIGNAL);
}

void AwaitPeerClose(int connection) {
  char byte = 0;
  while (Readable(connection) && recv(connection, &byte, 1, 0) > 0) {
  }
}
