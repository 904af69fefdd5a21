// Windows Sockets. Every open connection holds one WSAStartup, given back
// with WSACleanup when it closes; the starts are counted beside the calls
// so that tests can check the balance.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>

#include <string>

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
  ADDRINFOW hints{};
  hints.ai_flags = 0;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;

  ADDRINFOW* entries = nullptr;
  const int result =
      GetAddrInfoW(host.c_str(), service.c_str(), &hints, &entries);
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
  // inherits handles, and must not keep the device's connection open.
  const SOCKET handle = socket(family, socketType, protocol);
  if (handle != INVALID_SOCKET) {
    // A SOCKET is a kernel handle, which the call takes as one.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT,
                         0);
  }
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
