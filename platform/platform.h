// The operating-system calls the tool relies on, one function per call.
// Each platform implements all of them; CMake links exactly one
// implementation (platform/posix or platform/win32). Unit tests link a
// scripted stand-in in place of the network, pause and process calls.
//
// Every call is made from the tool's one thread. A call reports failure
// only through its result, and none of them writes to standard output or
// standard error. The calls that return text or a list (ResolveAddress,
// FormatDecimal, RemoveLastPathElement) may throw std::bad_alloc when
// memory runs out, which the run counts as a failure; no other call
// throws, and StartProcess reports exhausted memory as nullptr. Text handed
// over is wide (UTF-16 on Windows, the arguments' bytes widened on POSIX, see
// wide_text.h) and a platform converts it to what its system calls take.
#ifndef QUENNWICK_PLATFORM_PLATFORM_H
#define QUENNWICK_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// A socket handle; kInvalidSocket when there is none.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// ---- Socket library ------------------------------------------------------

// Takes one start of the socket library (version 2.2). Returns 0 when the
// library is ready, and the start is then held until ReleaseSocketLibrary;
// otherwise the library's own non-zero error code, with no start held. A
// platform without such a library only counts the starts.
int StartSocketLibrary();

// Gives back one start taken by StartSocketLibrary. Called exactly once for
// each start that succeeded; never fails.
void ReleaseSocketLibrary();

// ---- Name resolution -----------------------------------------------------

// Platform-owned list of resolved addresses.
struct AddressList;

// One resolved address, valid while its AddressList lives.
struct AddressEntry {
  int family = 0;
  int socketType = 0;
  int protocol = 0;
  const void* address = nullptr;
  std::size_t addressLength = 0;
};

// Resolves host and service (a port number as decimal text) to IPv4 TCP
// addresses only: a name or an IPv4 address in dotted form; an IPv6
// address or a name without an IPv4 address fails. Returns 0 and a
// non-empty list in *list, which the caller gives back with
// FreeAddressList; or the resolver's own non-zero error code, with
// *list untouched and nothing to free. Once a stop request has been taken
// (kStopWaitLimitMs), a lookup that outlasts the bound fails as one that
// the name server could not answer; the platform may make it on a thread
// of its own for that, and leave that thread to finish alone.
int ResolveAddress(const std::wstring& host, const std::wstring& service,
                   AddressList** list);

// The first entry of a list that ResolveAddress returned; its address
// stays valid until the list is freed.
AddressEntry FirstAddressEntry(const AddressList* list);

// Releases a list that ResolveAddress returned; `list` is not used again.
void FreeAddressList(AddressList* list);

// `value` as decimal text without leading zeros, as the resolver takes a
// port number ("61969").
std::wstring FormatDecimal(int value);

// ---- Sockets -------------------------------------------------------------

// A new socket of the given family, type and protocol (those of an
// AddressEntry), which child processes do not inherit; kInvalidSocket when
// the system refuses one, with nothing left open.
SocketHandle CreateSocket(int family, int socketType, int protocol);

// Connects to the entry's address, blocking until connected or failed,
// with no time limit of its own until a stop request has been taken
// (kStopWaitLimitMs). Returns 0 when connected, -1 otherwise; the socket
// is then still open and the caller closes it.
int ConnectSocket(SocketHandle socket, const AddressEntry& entry);

// Puts the socket in blocking mode, so that sends and receives wait.
// Returns 0, or -1 when the system refuses; the socket stays open.
int SetBlockingMode(SocketHandle socket);

// Sends once; may accept fewer bytes than given. Returns the number of bytes
// accepted, or -1 on failure. A peer that has gone gives -1, never a signal.
int SendBytes(SocketHandle socket, const char* data, int length);

// Receives once, at most `length` bytes, blocking until some arrive, the
// peer closes (0) or the connection fails (-1). Returns the count. Once a
// stop request has been taken, a wait that outlasts kStopWaitLimitMs
// fails as a lost connection does (-1).
int ReceiveBytes(SocketHandle socket, char* buffer, int length);

// Stores in *count how many bytes can be received without blocking.
// Returns 0, or non-zero when the query failed.
int BytesWaiting(SocketHandle socket, std::uint32_t* count);

// Closes the socket, which is not used again; a connection on it ends.
// Never fails as far as the caller can tell: there is nothing left to do
// about a close that the system reports as failed.
void CloseSocket(SocketHandle socket);

// ---- Console -------------------------------------------------------------

// True when standard output is a terminal (a tty, a console window), where
// control bytes would act on the display instead of showing as text.
bool StandardOutputIsTerminal();

// Write `length` bytes of `text`, one whole line of the tool's, to standard
// output or standard error at once, with nothing held back. A write that
// fails (a closed pipe, a full disk) is dropped and the run goes on, as a
// stream's would be. Never throws.
void WriteStandardOutput(const char* text, std::size_t length);
void WriteStandardError(const char* text, std::size_t length);

// ---- Time ----------------------------------------------------------------

// Pauses the calling thread for at least `milliseconds`, also when a
// signal arrives meanwhile; never fails.
void Pause(unsigned milliseconds);

// ---- Paths ---------------------------------------------------------------

// `path` with its last element removed, as Windows' PathRemoveFileSpecW
// does: the directory that holds the file it names, without the separator
// before the name, except that a root keeps it (C:\ for C:\MANAGER.EXE, /
// for /manager); "" for a bare file name. Windows reads a forward slash as
// a backslash first (C:\CM for C:/CM/CM.EXE). Only text is looked at: nothing
// is checked on the file system, and it never fails.
std::wstring RemoveLastPathElement(const std::wstring& path);

// True where the file system tells upper from lower case, so that the
// configuration manager's path must keep the case the user typed (POSIX);
// false where it does not, and the path is upper-cased like every other
// value (Windows).
bool PathKeepsCase();

// ---- Stop requests -------------------------------------------------------

// Once a stop request has been taken, no wait for the device (a lookup of
// its address, a connect, or a reply) lasts longer than this after the
// later of the request and the start of the wait. Without one, those waits
// have no limit.
constexpr unsigned kStopWaitLimitMs = 10000;

// Called before every request to the device. From the first call on, the
// device is changed until its restore has ended, so a request to stop the
// tool no longer ends it: for the rest of the run it is held, noted for
// StopRequested, bounds the waits for the device (kStopWaitLimitMs) and is
// passed on to a running configuration manager where that needs it.
// - POSIX: SIGHUP, SIGTERM, SIGINT and the other signals whose default
//   ends the process and that other processes send (SIGUSR1, SIGALRM,
//   SIGSTKFLT, the real-time signals and the like); SIGHUP and SIGTERM are
//   passed on, and each of them continues a stopped manager. SIGQUIT and
//   SIGKILL end the tool at once, the way out. SIGXFSZ is no stop request:
//   it answers the tool's own write past a file size limit, and is ignored
//   from the start, so that the write fails as on a full disk. A signal ignored
//   when the tool started stays ignored, and one that the tool was started with
//   blocked, and that came before, does not count.
// - Windows: Ctrl+C and Ctrl+Break, by a console handler that stays from
//   the first call until the tool ends; a closed console hands the
//   restore over (SetRestoreOrder). A log-off, a restart or a shut-down,
//   of which Windows tells a program that loads user32, as this one does,
//   only through a window, is refused by a hidden one until the restore
//   has ended, and taken as Ctrl+C is.
// Before the first call they have their usual effect, so a run that has
// sent nothing can still be stopped at once.
void HoldStopRequests();

// True when a held stop request has arrived since HoldStopRequests; false
// before it was called. The run then counts as failed, whatever else went
// well. Never fails.
bool StopRequested();

// What another process of the tool needs to restore the device in this
// one's place, as the tool's own text; empty once nothing is left to
// restore. Kept until the next call. On Windows, a closed console ends
// the tool within seconds; a copy of the tool, started then with no
// console and the order, waits until this process and a running
// configuration manager have ended, and restores the device. POSIX keeps
// nothing: no stop request ends the tool there.
void SetRestoreOrder(const std::wstring& order);

// Sends the restore's last request with `send`, which returns whether it
// was sent, and then, if it was, forgets the order as SetRestoreOrder(L"")
// does, as one step for a closed console: a close comes either before,
// and hands the whole restore over, or after, and hands nothing over, so
// that no copy restores the device again or reboots it twice. An exception
// from `send` passes through, the order kept.
void SendLastRestoreRequest(const std::function<bool()>& send);

// True in a copy started to restore in another's place, with the order in
// *order, once the process it replaces and its configuration manager have
// both ended; its output then goes to the log that the docs name. False in
// every other run, which goes on as usual. Called first thing, once. The
// copy counts as a run asked to stop: its waits for the device are
// bounded from its start.
bool TakeRestoreOrder(std::wstring* order);

// ---- Processes -----------------------------------------------------------

// A started process, owned by the caller from StartProcess until
// ReleaseProcess. Each platform defines what it holds: its handles or its
// id, its exit status once waited for, and what the wait changed in how
// the tool takes signals.
struct StartedProcess;

// Starts `application` (no search path, no shell, no arguments beyond its
// own name, which on Windows is its command line, quoted, with forward
// slashes read as backslashes, the tool's environment, no inherited descriptors
// or handles beyond the standard three) in `directory`, as the tool's own
// parent would start it: on POSIX with the signal dispositions and the signal
// mask the tool was started with, except that SIGCHLD is at its default. A
// relative `application` or `directory` is taken relative to the tool's own
// current directory. An empty `directory` is never replaced by the tool's own:
// the start is refused then, or left to the system to refuse (Windows). Returns
// the running process; nullptr when it cannot be started (no such file, not
// executable, a directory that cannot be entered, memory exhausted) or when a
// stop request has already been held (StopRequested), with nothing left open or
// changed. Until WaitForProcess returns, the platform may change how the tool
// takes signals or console events, so that the tool outlives what ends the
// process.
StartedProcess* StartProcess(const std::wstring& application,
                             const std::wstring& directory);

// Blocks until the process has ended, with no time limit. Returns true when
// the wait went undisturbed; false when a stop request came during it
// (HoldStopRequests says which are passed on to the process), and the
// wait still lasted until the process had ended.
bool WaitForProcess(StartedProcess* process);

// Stores the ended process's exit code in *exitCode: what it returned or
// passed to exit, and on POSIX 128 plus the signal that ended it, so never
// 0 for a killed process. Returns false, leaving *exitCode alone, when the
// platform cannot tell it. Called only after WaitForProcess.
bool GetProcessExitCode(const StartedProcess* process, std::uint32_t* exitCode);

// Releases everything the process held, the StartedProcess itself
// included; called once, after WaitForProcess. Never fails.
void ReleaseProcess(StartedProcess* process);

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_PLATFORM_H
