// The signals a POSIX run holds, shared by the hold (stop_requests.cpp), the
// waits for the device (network.cpp) and the wait for the configuration
// manager (process.cpp). No signal handler is ever installed: every signal
// that the tool holds is blocked and taken synchronously, by sigwaitinfo
// during the manager's wait, through a signalfd during a wait for the
// device, and by sigtimedwait otherwise, so nothing here runs in a handler.
#ifndef QUENNWICK_PLATFORM_POSIX_STOP_REQUESTS_H
#define QUENNWICK_PLATFORM_POSIX_STOP_REQUESTS_H

#include <chrono>
#include <csignal>

namespace platform {

// A wait for the device that has no descriptor to watch for a stop
// request looks for one this often.
constexpr int kStopLookMs = 100;

// Every signal whose default ends the process and that another process
// sends to ask for a stop: the terminal's hang-up and interrupt, kill's
// and a service manager's SIGTERM, and the rest that nobody sends to this
// tool on purpose (SIGUSR1, SIGALRM, SIGSTKFLT, the real-time signals from
// SIGRTMIN to SIGRTMAX and the like). Not SIGQUIT, which stays the way out
// at once, nor SIGKILL, the faults of the process itself, SIGABRT, or the
// signals below SIGRTMIN that the C library keeps for its threads, nor
// SIGXFSZ, which is the kernel's answer to the tool's own write past a
// file size limit, as SIGPIPE is to one into a closed pipe, and which the
// tool ignores (start_guard.h). The real-time range is the C library's,
// known only at run time.
sigset_t EveryStopSignal();

// EveryStopSignal less any that was ignored at start, which stays ignored.
sigset_t StopSignals();

// True from HoldStopRequests on: a stop request no longer ends the tool, so
// every wait for the device must be one that a stop can bound.
bool HoldingStopRequests();

// Notes a stop request for StopRequested, and when it was taken; one that
// comes before the hold does not count for the run.
void NoteStopRequest();

// Once a stop request has been taken, what is left of the bound of a wait
// for the device that began at `started`, in milliseconds: 0 once it has
// passed. -1 while no stop has been taken, when the wait has no limit.
int MsLeftOfTheStopBound(std::chrono::steady_clock::time_point started);

// Takes every signal of `signals` that is pending and blocked, without
// waiting, and adds each to *taken when given. Returns whether there was
// one.
bool TakePendingSignals(const sigset_t& signals, sigset_t* taken = nullptr);

// Waits until `descriptor`, a socket to the device or the signal that a
// lookup of its address has ended, is ready for `events`
// (poll's POLLIN or POLLOUT). Without a stop request the wait has no limit;
// once one has been taken, before or during the wait, it ends at most
// kStopWaitLimitMs after the later of the two. Returns 1 when ready (an
// error or a hang-up of the connection counts as ready: the call that
// follows reports it), 0 when the limit has passed, -1 when poll fails.
int AwaitDevice(int descriptor, short events);

// Pauses for at least `milliseconds`, meanwhile taking a stop request as
// it arrives, so that the bound of the next wait for the device counts
// from the request itself.
void PauseTakingStops(unsigned milliseconds);

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_POSIX_STOP_REQUESTS_H
