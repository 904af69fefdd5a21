#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace platform {

// sleep_for resumes after a signal and never returns early.
void Pause(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
