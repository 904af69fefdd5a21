// POSIX sockets. There is no socket library to start, but the starts are
// still counted so that every road through a connection can be checked for
// giving back what it took.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/posix/stop_requests.h"
#include "platform/posix/wide_text.h"
#include "platform/test_hooks.h"

namespace platform {

struct AddressList {
  addrinfo* entries = nullptr;
};

namespace {

int startsHeld = 0;

int Descriptor(SocketHandle socket) { return static_cast<int>(socket); }

// A connect under way finishes in the background; wait for it, within the
// bound that a stop request sets, and take its outcome.
int FinishConnect(int descriptor) {
  if (AwaitDevice(descriptor, POLLOUT) != 1) {
    return -1;
  }
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
      error != 0) {
    return -1;
  }
  return 0;
}

}  // namespace

int StartSocketLibrary() {
  ++startsHeld;
  return 0;
}

void ReleaseSocketLibrary() { --startsHeld; }

int SocketLibraryStartsHeld() { return startsHeld; }

int ResolveAddress(const std::wstring& host, const std::wstring& service,
                   AddressList** list) {
  addrinfo hints{};
  hints.ai_flags = 0;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;

  addrinfo* entries = nullptr;
  const int result =
      getaddrinfo(BytesFromWide(host).c_str(), BytesFromWide(service).c_str(),
                  &hints, &entries);
  if (result != 0) {
    return result;
  }
  if (entries == nullptr) {
    return EAI_NONAME;
  }
  *list = new AddressList{entries};
  return 0;
}

AddressEntry FirstAddressEntry(const AddressList* list) {
  const addrinfo* first = list->entries;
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
  freeaddrinfo(list->entries);
  delete list;
}

std::wstring FormatDecimal(int value) { return std::to_wstring(value); }

SocketHandle CreateSocket(int family, int socketType, int protocol) {
  const int descriptor = socket(family, socketType | SOCK_CLOEXEC, protocol);
  return descriptor < 0 ? kInvalidSocket : descriptor;
}

// The connect is made without blocking, so that its wait can be bounded
// once the tool is asked to stop; SetBlockingMode, which the connection
// calls next, makes the socket blocking again.
int ConnectSocket(SocketHandle socket, const AddressEntry& entry) {
  const int descriptor = Descriptor(socket);
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
    return -1;
  }
  if (connect(descriptor, static_cast<const sockaddr*>(entry.address),
              static_cast<socklen_t>(entry.addressLength)) == 0) {
    return 0;
  }
  if (errno == EINPROGRESS || errno == EINTR) {
    return FinishConnect(descriptor);
  }
  return -1;
}

int SetBlockingMode(SocketHandle socket) {
  int nonBlocking = 0;
  return ioctl(Descriptor(socket), FIONBIO, &nonBlocking) == 0 ? 0 : -1;
}

int SendBytes(SocketHandle socket, const char* data, int length) {
  ssize_t sent = 0;
  do {
    // MSG_NOSIGNAL: a peer that has gone must give -1, not SIGPIPE.
    sent = send(Descriptor(socket), data, static_cast<size_t>(length),
                MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

// The socket is blocking, so recv after a ready poll returns at once; a
// receive of nothing never waits.
int ReceiveBytes(SocketHandle socket, char* buffer, int length) {
  if (length > 0 && AwaitDevice(Descriptor(socket), POLLIN) != 1) {
    return -1;
  }
  ssize_t received = 0;
  do {
    received = recv(Descriptor(socket), buffer, static_cast<size_t>(length), 0);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? -1 : static_cast<int>(received);
}

int BytesWaiting(SocketHandle socket, std::uint32_t* count) {
  int waiting = 0;
  if (ioctl(Descriptor(socket), FIONREAD, &waiting) != 0 || waiting < 0) {
    return -1;
  }
  *count = static_cast<std::uint32_t>(waiting);
  return 0;
}

void CloseSocket(SocketHandle socket) { close(Descriptor(socket)); }

}  // namespace platform
