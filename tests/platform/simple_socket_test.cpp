// The device connection over real sockets, against listeners on loopback
// addresses of their own (each test its own, so they can run in parallel
// on the fixed device port).
#include "link/simple_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "platform/test_hooks.h"
#include "tests/support/loopback_device.h"
#include "tests/support/refusing_address.h"

namespace {

std::wstring Wide(const std::string& text) {
  return {text.begin(), text.end()};
}

class SimpleSocketTest : public testing::Test {
 protected:
  ~SimpleSocketTest() override {
    connection.Close();
    EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
  }

  void ExpectNothingHeld() const {
    EXPECT_EQ(connection.socketHandle, platform::kInvalidSocket);
    EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
  }

  SimpleSocketC connection;
  char buffer[500] = {};
};

TEST_F(SimpleSocketTest, RefusedConnectLeavesNothingOpen) {
  const RefusingAddress nobody;
  ASSERT_TRUE(nobody.Held());
  EXPECT_EQ(connection.Connect(Wide(nobody.Address())), -1);
  ExpectNothingHeld();
}

TEST_F(SimpleSocketTest, HostsThatDoNotResolveToIPv4) {
  // An invalid name and an IPv6-only address both fail in the resolver,
  // without any query leaving this machine.
  for (const wchar_t* host : {L"bad..name", L"::1"}) {
    SCOPED_TRACE(std::wstring(host).size());
    const int result = connection.Connect(host);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -1);
    ExpectNothingHeld();
  }
}

TEST_F(SimpleSocketTest, WritesAndReadsTheExactBytes) {
  std::string received;
  LoopbackDevice device([&received](int peer) {
    received = ReadRequest(peer);
    SendText(peer, "%R1P,0,0:0\r\n");
    AwaitPeerClose(peer);
  });
  ASSERT_TRUE(device.Listening());

  ASSERT_EQ(connection.Connect(Wide(device.Address())), 0);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 1);
  EXPECT_NE(
      fcntl(static_cast<int>(connection.socketHandle), F_GETFD) & FD_CLOEXEC,
      0);
  EXPECT_EQ(connection.Write("%R1Q,30169:0,8,1\n\r", 18), 18);
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(connection.Read(buffer, sizeof(buffer)), 12);
  EXPECT_STREQ(buffer, "%R1P,0,0:0\r\n");
  connection.Close();
  ExpectNothingHeld();
  connection.Close();
  EXPECT_EQ(received, "%R1Q,30169:0,8,1\n\r");
}

TEST_F(SimpleSocketTest, ReadKeepsRoomForTheTerminatingZero) {
  LoopbackDevice device([](int peer) {
    SendText(peer, std::string(600, 'a'));
    AwaitPeerClose(peer);
  });
  ASSERT_TRUE(device.Listening());
  ASSERT_EQ(connection.Connect(Wide(device.Address())), 0);

  EXPECT_EQ(connection.Read(buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  std::memset(buffer, 'x', sizeof(buffer));
  const int count = connection.Read(buffer, sizeof(buffer));
  ASSERT_GT(count, 0);
  ASSERT_LE(count, 499);
  EXPECT_EQ(buffer[count], '\0');
  EXPECT_NE(connection.socketHandle, platform::kInvalidSocket);
}

TEST_F(SimpleSocketTest, PeerCloseReadsAsNothingAndStaysOpen) {
  LoopbackDevice device([](int /*peer*/) {});
  ASSERT_TRUE(device.Listening());
  ASSERT_EQ(connection.Connect(Wide(device.Address())), 0);

  std::strcpy(buffer, "old");
  EXPECT_EQ(connection.Read(buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(connection.Read(buffer, sizeof(buffer)), 0);
  EXPECT_NE(connection.socketHandle, platform::kInvalidSocket);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 1);
}

// Sending to a peer that has gone gives a failure, not SIGPIPE; the
// connection is then closed and the next Read throws.
TEST_F(SimpleSocketTest, FailedSendClosesAndTheNextReadThrows) {
  LoopbackDevice device([](int /*peer*/) {});
  ASSERT_TRUE(device.Listening());
  ASSERT_EQ(connection.Connect(Wide(device.Address())), 0);

  int attempts = 0;
  while (connection.Write("%R1Q,112:2\n\r", 12) != 0 && attempts < 200) {
    ++attempts;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ExpectNothingHeld();

  try {
    connection.Read(buffer, sizeof(buffer));
    FAIL() << "no exception";
  } catch (const SocketExceptionC& exception) {
    EXPECT_STREQ(exception.what(), "SimpleSocketC::Read: No valid socket.");
  }
}

// A send that the system refuses with EPIPE would raise SIGPIPE, whose
// default ends the process; it must come back as a failed Write.
TEST_F(SimpleSocketTest, BrokenPipeIsAFailureNotASignal) {
  LoopbackDevice device([](int peer) { AwaitPeerClose(peer); });
  ASSERT_TRUE(device.Listening());
  ASSERT_EQ(connection.Connect(Wide(device.Address())), 0);
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  ASSERT_EQ(shutdown(static_cast<int>(connection.socketHandle), SHUT_WR), 0);

  EXPECT_EQ(connection.Write("%R1Q,112:2\n\r", 12), 0);

  std::signal(SIGPIPE, previous);
  ExpectNothingHeld();
}

TEST_F(SimpleSocketTest, EachConnectionTakesOneStartAndGivesItBack) {
  LoopbackDevice device([](int peer) { AwaitPeerClose(peer); }, 2);
  ASSERT_TRUE(device.Listening());

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(connection.Connect(Wide(device.Address())), 0);
    EXPECT_EQ(platform::SocketLibraryStartsHeld(), 1);
    connection.Close();
    ExpectNothingHeld();
  }
}

TEST_F(SimpleSocketTest, DestroyingAnOpenConnectionClosesIt) {
  LoopbackDevice device([](int peer) { AwaitPeerClose(peer); });
  ASSERT_TRUE(device.Listening());
  {
    SimpleSocketC scoped;
    ASSERT_EQ(scoped.Connect(Wide(device.Address())), 0);
    EXPECT_EQ(platform::SocketLibraryStartsHeld(), 1);
  }
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
}

TEST(SocketException, CopyKeepsTheText) {
  try {
    SimpleSocketC closed;
    closed.Write("x", 1);
    FAIL() << "no exception";
  } catch (const SocketExceptionC& thrown) {
    const SocketExceptionC copy(thrown);
    EXPECT_STREQ(copy.what(), "SimpleSocketC::Write: No valid socket.");
    const std::exception& base = copy;
    EXPECT_STREQ(base.what(), "SimpleSocketC::Write: No valid socket.");
  }
}

}  // namespace
