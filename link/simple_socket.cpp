#include "link/simple_socket.h"

#include <utility>

SocketExceptionC::SocketExceptionC(std::string text)
    : message(std::move(text)) {}

SocketExceptionC::~SocketExceptionC() = default;

const char* SocketExceptionC::what() const noexcept { return message.c_str(); }

SimpleSocketC::~SimpleSocketC() { Close(); }

int SimpleSocketC::BytesWaiting(std::uint32_t* count) const {
  return HoldsSocket() ? platform::BytesWaiting(socketHandle, count) : -1;
}

int SimpleSocketC::Connect(const std::wstring& host) {
  const int started = platform::StartSocketLibrary();
  if (started != 0) {
    return started;
  }

  const std::wstring service = platform::FormatDecimal(kDevicePort);
  platform::AddressList* addresses = nullptr;
  const int resolved = platform::ResolveAddress(host, service, &addresses);
  if (resolved != 0) {
    platform::ReleaseSocketLibrary();
    return resolved;
  }

  // Only the first address is ever tried.
  const platform::AddressEntry first = platform::FirstAddressEntry(addresses);
  socketHandle =
      platform::CreateSocket(first.family, first.socketType, first.protocol);
  if (socketHandle == platform::kInvalidSocket) {
    platform::FreeAddressList(addresses);
    platform::ReleaseSocketLibrary();
    return 1;
  }

  int result = platform::ConnectSocket(socketHandle, first);
  if (result == 0) {
    result = platform::SetBlockingMode(socketHandle);
  }
  // The list belongs to the socket library, so it goes back before the
  // library may be released.
  platform::FreeAddressList(addresses);
  if (result != 0) {
    platform::CloseSocket(socketHandle);
    socketHandle = platform::kInvalidSocket;
    platform::ReleaseSocketLibrary();
  }
  return result;
}

void SimpleSocketC::Close() {
  if (socketHandle == platform::kInvalidSocket) {
    return;
  }
  platform::CloseSocket(socketHandle);
  socketHandle = platform::kInvalidSocket;
  platform::ReleaseSocketLibrary();
}

int SimpleSocketC::Write(const char* data, int length) {
  if (socketHandle == platform::kInvalidSocket) {
    throw SocketExceptionC("SimpleSocketC::Write: No valid socket.");
  }
  const int sent = platform::SendBytes(socketHandle, data, length);
  if (sent == -1) {
    Close();
    return 0;
  }
  return sent;
}

int SimpleSocketC::Read(char* buffer, int capacity) {
  if (socketHandle == platform::kInvalidSocket) {
    throw SocketExceptionC("SimpleSocketC::Read: No valid socket.");
  }
  if (capacity < 1) {
    return 0;
  }
  const int received =
      platform::ReceiveBytes(socketHandle, buffer, capacity - 1);
  if (received < 0) {
    Close();
    return 0;
  }
  buffer[received] = '\0';
  return received;
}
