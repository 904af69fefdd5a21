// A loopback address where a connection to the device port waits, for as
// long as the object lives: the port listens, but its queue is full and
// never taken from, so an opening is dropped and retried, as with a device
// that cannot be reached.
#ifndef QUENNWICK_TESTS_SUPPORT_STALLED_ADDRESS_H
#define QUENNWICK_TESTS_SUPPORT_STALLED_ADDRESS_H

#include <string>

class StalledAddress {
 public:
  StalledAddress();
  StalledAddress(const StalledAddress&) = delete;
  StalledAddress& operator=(const StalledAddress&) = delete;
  ~StalledAddress();

  // False when no free address was found.
  bool Held() const { return listener >= 0; }
  const std::string& Address() const { return address; }

 private:
  int listener = -1;
  // The connections that fill the queue.
  int fillers[3] = {-1, -1, -1};
  std::string address;
};

#endif  // QUENNWICK_TESTS_SUPPORT_STALLED_ADDRESS_H
