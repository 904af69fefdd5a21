// Windows holds no stop requests outside the wait for the configuration
// manager: there is no hang-up to hold, and a closed console window ends
// the tool outright. Ctrl+C and Ctrl+Break during the wait are noted by the
// wait itself (process.cpp).
#include "platform/platform.h"

namespace platform {

void HoldStopRequests() {}

bool StopRequested() { return false; }

}  // namespace platform
