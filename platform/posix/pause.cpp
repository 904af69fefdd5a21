#include "platform/platform.h"
#include "platform/posix/stop_requests.h"

namespace platform {

void Pause(unsigned milliseconds) { PauseTakingStops(milliseconds); }

}  // namespace platform
