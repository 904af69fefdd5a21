// Loopback addresses for the tests' devices, picked when a test runs. The
// device port is fixed, so two test runs on one host (two clones, two CI
// jobs) would meet on any fixed address; the range holds some 15 million,
// so a random pick with a retry on "address in use" is enough. Every test
// that listens, or needs an address where nothing does, gets its address
// here, and the scripts' devices theirs from these same lines
// (tools/simulator.sh reads them).
#ifndef QUENNWICK_TESTS_SUPPORT_LOOPBACK_ADDRESS_H
#define QUENNWICK_TESTS_SUPPORT_LOOPBACK_ADDRESS_H

#include <random>
#include <string>

// The range: 127.A.B.C, A from the first to the last of these, B from 0 to
// 255, C from 1 to 254. 127.0.0.0/16 to 127.15.0.0/16 are left to people.
constexpr int kLoopbackSecondFirst = 16;
constexpr int kLoopbackSecondLast = 254;
// How many addresses a test tries before it gives up.
constexpr int kAddressTries = 20;

inline std::string RandomLoopbackAddress() {
  static std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<int> second(kLoopbackSecondFirst,
                                            kLoopbackSecondLast);
  std::uniform_int_distribution<int> third(0, 255);
  std::uniform_int_distribution<int> last(1, 254);
  return "127." + std::to_string(second(pick)) + "." +
         std::to_string(third(pick)) + "." + std::to_string(last(pick));
}

// Calls `tryAddress(address)` with random addresses until it says the
// address was not in use (false), at most kAddressTries times. Returns the
// last address tried.
template <class TryAddress>
std::string OnAFreeAddress(TryAddress tryAddress) {
  std::string address;
  for (int tries = 0; tries < kAddressTries; ++tries) {
    address = RandomLoopbackAddress();
    if (!tryAddress(address)) {
      break;
    }
  }
  return address;
}

#endif  // QUENNWICK_TESTS_SUPPORT_LOOPBACK_ADDRESS_H
