// The signals a POSIX run holds and notes, shared by the hold
// (stop_requests.cpp) and the wait for the configuration manager
// (process.cpp). No signal handler is ever installed: every signal that the
// tool takes is blocked and taken synchronously, by sigwaitinfo during the
// wait and sigtimedwait otherwise, so nothing here runs in a handler.
#ifndef QUENNWICK_PLATFORM_POSIX_STOP_REQUESTS_H
#define QUENNWICK_PLATFORM_POSIX_STOP_REQUESTS_H

#include <csignal>

namespace platform {

// SIGHUP and SIGTERM, less any that was ignored at start.
sigset_t StopSignals();

// SIGINT and SIGQUIT, less any that was ignored or blocked at start: what
// the wait notes without passing it on.
sigset_t InterruptSignals();

// Notes a stop request for StopRequested; one that comes before the hold
// does not count for the run.
void NoteStopRequest();

// Takes every signal of `signals` that is pending and blocked, without
// waiting. Returns whether there was one.
bool TakePendingSignals(const sigset_t& signals);

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_POSIX_STOP_REQUESTS_H
