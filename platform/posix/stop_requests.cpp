// Holding stop requests on POSIX: SIGHUP and SIGTERM are blocked from the
// first request to the device on, for as long as the tool runs, and taken
// when it asks for them. The tool never unblocks them again: a closed
// terminal sends two hang-ups within a millisecond, and the second must not
// end the tool any more than the first, however the wait for the
// configuration manager has gone.
#include "platform/posix/stop_requests.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix/start_guard.h"

namespace platform {

namespace {

// Read and written by the tool's one thread only.
bool holding = false;
bool stopNoted = false;

sigset_t UnlessStartedWith(std::initializer_list<int> signals,
                           const sigset_t& left) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) {
    if (sigismember(&left, signal) != 1) {
      sigaddset(&set, signal);
    }
  }
  return set;
}

}  // namespace

sigset_t StopSignals() {
  return UnlessStartedWith({SIGHUP, SIGTERM}, SignalsAtStartUp().ignored);
}

sigset_t InterruptSignals() {
  const StartUpSignals& start = SignalsAtStartUp();
  sigset_t left = start.ignored;
  for (const int signal : {SIGINT, SIGQUIT}) {
    if (sigismember(&start.blocked, signal) == 1) {
      sigaddset(&left, signal);
    }
  }
  return UnlessStartedWith({SIGINT, SIGQUIT}, left);
}

void NoteStopRequest() { stopNoted = stopNoted || holding; }

bool TakePendingSignals(const sigset_t& signals) {
  bool taken = false;
  const timespec noWait{0, 0};
  for (;;) {
    if (sigtimedwait(&signals, nullptr, &noWait) > 0) {
      taken = true;
    } else if (errno != EINTR) {
      return taken;
    }
  }
}

void HoldStopRequests() {
  if (holding) {
    return;
  }
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // One that came before the hold, and so before any request, keeps its
  // usual effect: ended the tool, unless the tool was started with it
  // blocked, when it was never delivered and does not count for the run.
  sigset_t pending;
  sigpending(&pending);
  const StartUpSignals& start = SignalsAtStartUp();
  for (const int signal : {SIGHUP, SIGTERM}) {
    if (sigismember(&stops, signal) == 1 &&
        sigismember(&pending, signal) == 1 &&
        sigismember(&start.blocked, signal) != 1) {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, signal);
      pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    }
  }
  TakePendingSignals(stops);
  holding = true;
}

bool StopRequested() {
  if (!holding) {
    return false;
  }
  if (TakePendingSignals(StopSignals())) {
    NoteStopRequest();
  }
  return stopNoted;
}

}  // namespace platform
