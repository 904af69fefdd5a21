// The operating-system calls the tool relies on, one function per call.
// Each platform implements all of them; CMake links exactly one
// implementation (platform/posix or platform/win32). Unit tests link a
// scripted stand-in in place of the network, pause and process calls.
#ifndef QUENNWICK_PLATFORM_PLATFORM_H
#define QUENNWICK_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A socket handle; kInvalidSocket when there is none.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// ---- Socket library ------------------------------------------------------

// Takes one start of the socket library (version 2.2). Returns 0 when the
// library is ready, otherwise the library's own non-zero error code.
int StartSocketLibrary();

// Gives back one start taken by StartSocketLibrary.
void ReleaseSocketLibrary();

// Number of starts currently held, for diagnostics and tests.
int SocketLibraryStartsHeld();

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
// addresses only. Returns 0 and a non-empty list in *list, or the
// resolver's non-zero error code and no list.
int ResolveAddress(const std::wstring& host, const std::wstring& service,
                   AddressList** list);

// The first entry of a list that ResolveAddress returned.
AddressEntry FirstAddressEntry(const AddressList* list);

// Releases a list that ResolveAddress returned.
void FreeAddressList(AddressList* list);

// The port number as decimal text, as the resolver takes it.
std::wstring FormatDecimal(int value);

// ---- Sockets -------------------------------------------------------------

// A new socket that child processes do not inherit, or kInvalidSocket.
SocketHandle CreateSocket(int family, int socketType, int protocol);

// Connects, blocking until connected or failed. Returns 0 or -1.
int ConnectSocket(SocketHandle socket, const AddressEntry& entry);

// Puts the socket in blocking mode. Returns 0 or -1.
int SetBlockingMode(SocketHandle socket);

// Sends once; may accept fewer bytes than given. Returns the number of bytes
// accepted, or -1 on failure. A peer that has gone gives -1, never a signal.
int SendBytes(SocketHandle socket, const char* data, int length);

// Receives once, at most `length` bytes, blocking until some arrive, the
// peer closes (0) or the connection fails (-1). Returns the count.
int ReceiveBytes(SocketHandle socket, char* buffer, int length);

// Stores in *count how many bytes can be received without blocking.
// Returns 0, or non-zero when the query failed.
int BytesWaiting(SocketHandle socket, std::uint32_t* count);

// Closes the socket.
void CloseSocket(SocketHandle socket);

// ---- Console -------------------------------------------------------------

// True when standard output is a terminal (a tty, a console window), where
// control bytes would act on the display instead of showing as text.
bool StandardOutputIsTerminal();

// ---- Time ----------------------------------------------------------------

// Pauses the calling thread for at least `milliseconds`.
void Pause(unsigned milliseconds);

// ---- Paths and processes -------------------------------------------------

// `path` with its last element removed: the directory that holds the file
// it names, or "" for a bare file name.
std::wstring RemoveLastPathElement(const std::wstring& path);

// True where the file system tells upper from lower case, so that the
// configuration manager's path must keep the case the user typed.
bool PathKeepsCase();

// What a started process leaves to wait for and to close.
struct ProcessHandles {
  std::intptr_t process = 0;
  std::intptr_t thread = 0;
  // Exit status, where the platform hands it over at the wait.
  int waitStatus = 0;
};

// Starts `application` (no search path, no shell, no arguments beyond its
// own name, the tool's environment) in `directory`. A relative
// `application` or `directory` is taken relative to the tool's own current
// directory. Returns true and fills *handles once the process runs; false
// when it cannot be started, with nothing left open.
bool StartProcess(const std::wstring& application,
                  const std::wstring& directory, ProcessHandles* handles);

// Blocks until the process has ended, with no time limit. Returns true when
// the wait went undisturbed; false when the tool itself was asked to stop
// during it (on POSIX a hang-up or SIGTERM), in which case the request was
// passed on to the process and the wait still lasted until it had ended.
bool WaitForProcess(ProcessHandles* handles);

// Stores the ended process's exit code in *exitCode. Returns false, leaving
// *exitCode alone, when the platform cannot tell it.
bool GetProcessExitCode(const ProcessHandles& handles, std::uint32_t* exitCode);

// Releases what StartProcess opened.
void CloseProcessHandles(ProcessHandles* handles);

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_PLATFORM_H
