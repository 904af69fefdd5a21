// Loopback addresses where a connection to the device port gets no
// service, for as long as the object lives, and no other test run can
// listen there meanwhile:
// - RefusingAddress: the port is bound and never listened on, so a
//   connection is refused at once;
// - StalledAddress: the port listens, but its queue is full and never taken
//   from, so a connection's opening is dropped and retried, as with a
//   device that cannot be reached, and connect waits.
#ifndef QUENNWICK_TESTS_SUPPORT_REFUSING_ADDRESS_H
#define QUENNWICK_TESTS_SUPPORT_REFUSING_ADDRESS_H

#include <string>

class RefusingAddress {
 public:
  RefusingAddress();
  RefusingAddress(const RefusingAddress&) = delete;
  RefusingAddress& operator=(const RefusingAddress&) = delete;
  ~RefusingAddress();

  // False when no free address was found.
  bool Held() const { return bound >= 0; }
  const std::string& Address() const { return address; }

 private:
  int bound = -1;
  std::string address;
};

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

#endif  // QUENNWICK_TESTS_SUPPORT_REFUSING_ADDRESS_H
