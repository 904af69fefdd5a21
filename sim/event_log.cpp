#include "sim/event_log.h"

#include <iomanip>

namespace sim {

void EventLog::Record(std::string_view event, std::string_view detail) {
  if (sink == nullptr) {
    return;
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  *sink << std::fixed << std::setprecision(3) << elapsed.count() << ' ' << event
        << ' ' << detail << '\n'
        << std::flush;
}

}  // namespace sim
