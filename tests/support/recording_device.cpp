#include "tests/support/recording_device.h"

#include <algorithm>

#include "tests/support/requests.h"

namespace {

std::string Unframed(const std::string& request) {
  const bool framed = request.size() >= 2 &&
                      request.compare(request.size() - 2, 2, "\n\r") == 0;
  return framed ? request.substr(0, request.size() - 2) : request;
}

}  // namespace

RecordingDevice::RecordingDevice(
    const std::string& reply, const std::string& rejected, int connections,
    std::function<void(const std::string&)> onRequest)
    : device(
          [this, reply, rejected, onRequest](int peer) {
            for (std::string request = ReadRequest(peer); !request.empty();
                 request = ReadRequest(peer)) {
              {
                const std::lock_guard<std::mutex> lock(guard);
                received.push_back(request);
              }
              if (onRequest) {
                onRequest(Unframed(request));
              }
              const bool reject =
                  !rejected.empty() && request == rejected + "\n\r";
              SendText(peer, reject ? "%R1P,0,0:4\r\n" : reply);
            }
          },
          connections) {}

std::vector<std::string> RecordingDevice::Requests() {
  const std::lock_guard<std::mutex> lock(guard);
  std::vector<std::string> requests(received.size());
  std::transform(received.begin(), received.end(), requests.begin(), Unframed);
  return requests;
}
