// SimpleSocketC over real Winsock, where no device is needed; the scenario
// suite drives it against the simulator.
#include "link/simple_socket.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(Win32Socket, NothingListeningGivesMinusOneAndReleasesTheLibrary) {
  SimpleSocketC connection;
  EXPECT_EQ(connection.Connect(L"127.0.5.250"), -1);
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

TEST(Win32Socket, PortIsFormattedAsDecimal) {
  EXPECT_EQ(platform::FormatDecimal(kDevicePort), L"61969");
}

}  // namespace
