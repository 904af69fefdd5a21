#include "sim/event_log.h"

#include <cstdio>

namespace sim {

void EventLog::Record(std::string_view event, std::string_view detail) {
  if (sink == nullptr) {
    return;
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%.3f", elapsed.count());
  *sink << stamp << ' ' << event << ' ' << detail << '\n' << std::flush;
}

}  // namespace sim
