// SimpleSocketC over real Winsock, where no device is needed; the scenario
// suite drives it against the simulator.
#include "link/simple_socket.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/platform.h"
#include "platform/test_hooks.h"
#include "tests/support/loopback_address.h"

namespace {

// A loopback address where the device port is bound but never listened on,
// so that connections there are refused while `bound` lives.
std::string RefusingAddress(SOCKET& bound) {
  return OnAFreeAddress([&bound](const std::string& candidate) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(kDevicePort));
    inet_pton(AF_INET, candidate.c_str(), &local.sin_addr);
    bound = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (bind(bound, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) ==
        0) {
      return false;
    }
    const bool inUse = WSAGetLastError() == WSAEADDRINUSE;
    closesocket(bound);
    bound = INVALID_SOCKET;
    return inUse;
  });
}

TEST(Win32Socket, NothingListeningGivesMinusOneAndReleasesTheLibrary) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET bound = INVALID_SOCKET;
  const std::string address = RefusingAddress(bound);
  ASSERT_NE(bound, INVALID_SOCKET);
  SimpleSocketC connection;
  EXPECT_EQ(connection.Connect(std::wstring(address.begin(), address.end())),
            -1);
  closesocket(bound);
  WSACleanup();
  EXPECT_EQ(connection.socketHandle, platform::kInvalidSocket);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
}

TEST(Win32Socket, UnresolvableHostGivesTheResolversCode) {
  for (const wchar_t* host : {L"bad..name", L"::1"}) {
    SimpleSocketC connection;
    EXPECT_NE(connection.Connect(host), 0);
    EXPECT_EQ(connection.socketHandle, platform::kInvalidSocket);
    EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
  }
}

// A copy that takes the restore over inherits handles; the device's
// socket must never be among them.
TEST(Win32Socket, SocketIsNotInheritable) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const platform::SocketHandle socket =
      platform::CreateSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(socket, platform::kInvalidSocket);
  DWORD flags = HANDLE_FLAG_INHERIT;
  // A SOCKET is a kernel handle, which the call takes as one.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  EXPECT_NE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags), 0);
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0U);
  platform::CloseSocket(socket);
  WSACleanup();
}

TEST(Win32Socket, PortIsFormattedAsDecimal) {
  EXPECT_EQ(platform::FormatDecimal(kDevicePort), L"61969");
}

}  // namespace
