// A listener on the device port of a loopback address whose connections are
// served on a thread of their own by a test's function. Every wait is
// bounded, so a test that goes wrong fails instead of hanging.
#ifndef QUENNWICK_TESTS_SUPPORT_LOOPBACK_DEVICE_H
#define QUENNWICK_TESTS_SUPPORT_LOOPBACK_DEVICE_H

#include <functional>
#include <string>
#include <thread>

class LoopbackDevice {
 public:
  // Serves up to `connections` connections, one after another, on a free
  // loopback address picked at random (tests/support/loopback_address.h).
  explicit LoopbackDevice(std::function<void(int connection)> serve,
                          int connections = 1);
  LoopbackDevice(const LoopbackDevice&) = delete;
  LoopbackDevice& operator=(const LoopbackDevice&) = delete;
  ~LoopbackDevice();

  bool Listening() const { return listener >= 0; }
  const std::string& Address() const { return address; }

 private:
  int listener = -1;
  std::string address;
  std::thread server;
};

// One request up to and including its LF CR, or what arrived before the
// peer closed or 10 s passed.
std::string ReadRequest(int connection);

void SendText(int connection, const std::string& text);

// Waits, at most 10 s, until the peer has closed its side.
void AwaitPeerClose(int connection);

#endif  // QUENNWICK_TESTS_SUPPORT_LOOPBACK_DEVICE_H
