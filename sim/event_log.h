// The simulator's record of a run, one event per line:
//   <seconds since start, 3 decimals> <event> <detail>
// Events: "listening" with the address, "start" and "state" with the device
// state (at start and at the end of each connection), "connected" and
// "disconnected" with the connection's number and how it ended, and
// "request" with the request text (escaped, without its LF CR).
#ifndef QUENNWICK_SIM_EVENT_LOG_H
#define QUENNWICK_SIM_EVENT_LOG_H

#include <chrono>
#include <ostream>
#include <string_view>

namespace sim {

class EventLog {
 public:
  // Records nothing when `sink` is null.
  explicit EventLog(std::ostream* destination)
      : sink(destination), start(std::chrono::steady_clock::now()) {}

  void Record(std::string_view event, std::string_view detail);

 private:
  std::ostream* sink;
  std::chrono::steady_clock::time_point start;
};

}  // namespace sim

#endif  // QUENNWICK_SIM_EVENT_LOG_H
