// Windows Sockets. Every open connection holds one WSAStartup, given back
// with WSACleanup when it closes; the starts are counted beside the calls
// so that tests can check the balance.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "platform/test_hooks.h"
#include "platform/win32/stop_requests.h"

namespace platform {

struct AddressList {
  ADDRINFOW* entries = nullptr;
};

namespace {

int startsHeld = 0;

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// IPv4 TCP addresses of `host`, as GetAddrInfoW gives them.
int LookUp(const std::wstring& host, const std::wstring& service,
           ADDRINFOW** entries) {
  ADDRINFOW hints{};
  hints.ai_flags = 0;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  return GetAddrInfoW(host.c_str(), service.c_str(), &hints, entries);
}

// What a lookup on a thread of its own shares with the wait for it. Each
// holds it, and the last to let go frees it, so a lookup that the wait has
// given up on still has somewhere to finish.
struct PendingLookup {
  PendingLookup() = default;
  PendingLookup(const PendingLookup&) = delete;
  PendingLookup& operator=(const PendingLookup&) = delete;
  ~PendingLookup() {
    if (ended != nullptr) {
      CloseHandle(ended);
    }
  }
  std::wstring host;
  std::wstring service;
  // Signalled once the lookup has ended.
  HANDLE ended = nullptr;
  std::mutex guard;
  bool finished = false;
  // The wait gave up: the lookup frees what it found itself.
  bool abandoned = false;
  int result = EAI_AGAIN;
  ADDRINFOW* entries = nullptr;
};

// The lookup on its thread. It holds a start of the socket library of its
// own, so that the tool may give back its start meanwhile, and frees a
// list that nobody waits for any more before giving its start back.
void LookUpFor(const std::shared_ptr<PendingLookup>& lookup) {
  WSADATA description;
  const bool started = WSAStartup(MAKEWORD(2, 2), &description) == 0;
  ADDRINFOW* entries = nullptr;
  const int result = LookUp(lookup->host, lookup->service, &entries);
  {
    const std::lock_guard<std::mutex> lock(lookup->guard);
    lookup->finished = true;
    if (!lookup->abandoned) {
      lookup->result = result;
      lookup->entries = std::exchange(entries, nullptr);
    }
  }
  SetEvent(lookup->ended);
  if (entries != nullptr) {
    FreeAddrInfoW(entries);
  }
  if (started) {
    WSACleanup();
  }
}

// What the process does last when a lookup was left running: ExitProcess
// would run the libraries' detach code while that lookup may hold their
// locks, which can hang the tool at its very end, and Microsoft's answer
// to threads in an unknown state is TerminateProcess. Nothing is left to
// flush, since every line is written whole as it comes. A lookup is given
// up only after a stop request, so the run has failed: -1.
void TerminateInsteadOfExit() {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(-1));
}

void EndWithoutDetachingLibraries() {
  static const bool registered = std::atexit(TerminateInsteadOfExit) == 0;
  static_cast<void>(registered);
}

// GetAddrInfoW has no limit of its own, and a name server that stops
// answering would hold a stopped run's restore for as long as the
// resolver keeps trying. The lookup runs on a thread, and the wait for its
// end is bounded as a wait for the device is; one that runs out fails as a
// lookup the name server could not answer (EAI_AGAIN). Without an event or
// a thread to spare, the lookup is made here, as before the hold.
int LookUpWithinTheStopBound(const std::wstring& host,
                             const std::wstring& service, ADDRINFOW** entries) {
  auto lookup = std::make_shared<PendingLookup>();
  lookup->host = host;
  lookup->service = service;
  lookup->ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (lookup->ended == nullptr) {
    return LookUp(host, service, entries);
  }
  std::thread worker;
  try {
    worker = std::thread([lookup] { LookUpFor(lookup); });
  } catch (const std::system_error&) {
    return LookUp(host, service, entries);
  }
  AwaitEvent(lookup->ended);
  {
    // A lookup that finished as the bound ran out still counts, and its
    // list is taken rather than left to leak.
    const std::lock_guard<std::mutex> lock(lookup->guard);
    if (!lookup->finished) {
      lookup->abandoned = true;
      worker.detach();
      EndWithoutDetachingLibraries();
      return EAI_AGAIN;
    }
  }
  // It has nothing left to do but give its start back and end, and the
  // tool ends with no thread of its own left behind.
  worker.join();
  *entries = std::exchange(lookup->entries, nullptr);
  return lookup->result;
}

}  // namespace

int StartSocketLibrary() {
  WSADATA description;
  const int result = WSAStartup(MAKEWORD(2, 2), &description);
  if (result == 0) {
    ++startsHeld;
  }
  return result;
}

void ReleaseSocketLibrary() {
  WSACleanup();
  --startsHeld;
}

int SocketLibraryStartsHeld() { return startsHeld; }

int ResolveAddress(const std::wstring& host, const std::wstring& service,
                   AddressList** list) {
  ADDRINFOW* entries = nullptr;
  // Before the hold a stop request still ends the tool at once, so the
  // resolver may take as long as it takes.
  const int result = HoldingStopRequests()
                         ? LookUpWithinTheStopBound(host, service, &entries)
                         : LookUp(host, service, &entries);
  if (result != 0) {
    return result;
  }
  if (entries == nullptr) {
    return WSAHOST_NOT_FOUND;
  }
  *list = new AddressList{entries};
  return 0;
}

AddressEntry FirstAddressEntry(const AddressList* list) {
  const ADDRINFOW* first = list->entries;
  AddressEntry entry;
  entry.family = first->ai_family;
  entry.socketType = first->ai_socktype;
  entry.protocol = first->ai_protocol;
  entry.address = first->ai_addr;
  entry.addressLength = first->ai_addrlen;
  return entry;
}

void FreeAddressList(AddressList* list) {
  if (list == nullptr) {
    return;
  }
  FreeAddrInfoW(list->entries);
  delete list;
}

std::wstring FormatDecimal(int value) {
  // wsprintfW writes at most 1024 characters; an int needs 12.
  wchar_t text[16] = {};
  wsprintfW(text, L"%d", value);
  return text;
}

SocketHandle CreateSocket(int family, int socketType, int protocol) {
  // The configuration manager is started with handle inheritance off, so
  // the socket cannot reach it; a copy that takes the restore over
  // inherits handles, and must not keep the device's connection open. The
  // flag makes the socket so from its creation: a handle made inheritable
  // first and changed after could be inherited by a process started on
  // another thread meanwhile (the console handler's copy), and where
  // layered service providers are installed SetHandleInformation may not
  // reach the socket underneath.
  const SOCKET handle = WSASocketW(family, socketType, protocol, nullptr, 0,
                                   WSA_FLAG_NO_HANDLE_INHERIT);
  return handle == INVALID_SOCKET ? kInvalidSocket
                                  : static_cast<SocketHandle>(handle);
}

// The connect is made without blocking, so that its wait can be bounded
// once the tool is asked to stop; SetBlockingMode, which the connection
// calls next, makes the socket blocking again.
int ConnectSocket(SocketHandle socket, const AddressEntry& entry) {
  u_long nonBlocking = 1;
  if (ioctlsocket(Native(socket), static_cast<long>(FIONBIO), &nonBlocking) !=
      0) {
    return -1;
  }
  if (connect(Native(socket), static_cast<const sockaddr*>(entry.address),
              static_cast<int>(entry.addressLength)) == 0) {
    return 0;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK ||
      AwaitDevice(Native(socket), true) != 1) {
    return -1;
  }
  int error = 0;
  int length = sizeof(error);
  return getsockopt(Native(socket), SOL_SOCKET, SO_ERROR,
                    reinterpret_cast<char*>(&error), &length) == 0 &&
                 error == 0
             ? 0
             : -1;
}

int SetBlockingMode(SocketHandle socket) {
  u_long nonBlocking = 0;
  return ioctlsocket(Native(socket), static_cast<long>(FIONBIO),
                     &nonBlocking) == 0
             ? 0
             : -1;
}

int SendBytes(SocketHandle socket, const char* data, int length) {
  const int sent = send(Native(socket), data, length, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

// The socket is blocking, so recv after a ready select returns at once; a
// receive of nothing never waits.
int ReceiveBytes(SocketHandle socket, char* buffer, int length) {
  if (length > 0 && AwaitDevice(Native(socket), false) != 1) {
    return -1;
  }
  const int received = recv(Native(socket), buffer, length, 0);
  return received == SOCKET_ERROR ? -1 : received;
}

int BytesWaiting(SocketHandle socket, std::uint32_t* count) {
  u_long waiting = 0;
  if (ioctlsocket(Native(socket), FIONREAD, &waiting) != 0) {
    return -1;
  }
  *count = static_cast<std::uint32_t>(waiting);
  return 0;
}

void CloseSocket(SocketHandle socket) { closesocket(Native(socket)); }

}  // namespace platform
