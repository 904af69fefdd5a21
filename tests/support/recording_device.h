// A device on a loopback address of its own that records every request it
// receives and accepts each one, or rejects one named request with code 4.
// It serves both of a whole run's connections, or one for a run that ends
// while preparing. A test may act as a request arrives, before the device
// answers it: a signal to the tool at a chosen step of the run.
#ifndef QUENNWICK_TESTS_SUPPORT_RECORDING_DEVICE_H
#define QUENNWICK_TESTS_SUPPORT_RECORDING_DEVICE_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_device.h"
#include "tests/support/requests.h"

class RecordingDevice {
 public:
  // `onRequest` is called on the device's thread with each request, its LF
  // CR removed, before the reply is sent.
  explicit RecordingDevice(
      const std::string& reply = "%R1P,0,0:0\r\n",
      const std::string& rejected = "", int connections = 2,
      std::function<void(const std::string&)> onRequest = nullptr);

  const std::string& Address() const { return device.Address(); }
  bool Listening() const { return device.Listening(); }

  // Each request as received, its LF CR removed; a request that lacks them
  // stays as it came, so a stray byte shows.
  std::vector<std::string> Requests();

 private:
  std::mutex guard;
  std::vector<std::string> received;
  // Last, so that its thread stops before the rest goes.
  LoopbackDevice device;
};

#endif  // QUENNWICK_TESTS_SUPPORT_RECORDING_DEVICE_H
