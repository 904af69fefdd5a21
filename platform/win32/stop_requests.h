// What the Windows layer shares about stop requests: the console handler's
// note of a stop, which bounds the waits for the device (network.cpp), and
// the running configuration manager, which a hand-over must wait for
// (process.cpp, hand_over.cpp).
#ifndef QUENNWICK_PLATFORM_WIN32_STOP_REQUESTS_H
#define QUENNWICK_PLATFORM_WIN32_STOP_REQUESTS_H

#include <winsock2.h>

namespace platform {

// Waits until `socket`, a socket to the device, is ready: connected or
// failed (`forConnect`), or with bytes to receive, or closed. Without a
// stop request the wait has no limit; once Ctrl+C or Ctrl+Break has come,
// before or during the wait, it ends at most kStopWaitLimitMs after the
// later of the two. Returns 1 when ready, 0 when the limit has passed, -1
// when select fails.
int AwaitDevice(SOCKET socket, bool forConnect);

// The configuration manager from its start until it has been waited for;
// nullptr when none runs. The handle stays the caller's.
void NoteRunningManager(HANDLE process);

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_WIN32_STOP_REQUESTS_H
