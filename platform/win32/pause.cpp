#include <windows.h>

#include "platform/platform.h"

namespace platform {

void Pause(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace platform
