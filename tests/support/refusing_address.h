// A loopback address where a connection to the device port is refused at
// once, for as long as the object lives: the port is bound there and never
// listened on, so no other test run can listen there meanwhile.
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

#endif  // QUENNWICK_TESTS_SUPPORT_REFUSING_ADDRESS_H
