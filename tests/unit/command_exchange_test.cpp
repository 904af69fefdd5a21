#include "link/command_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "link/simple_socket.h"
#include "platform/test_hooks.h"
#include "tests/support/fake_device_test.h"

namespace {

const char kRequest[] = "%R1Q,30169:0,8,1\n\r";
const char kRequestEcho[] = ">>> %R1Q,30169:0,8,1\n\r\n";

class CommandExchangeTest : public FakeDeviceTest {
 protected:
  CommandExchangeTest() { EXPECT_EQ(connection.Connect(L"device"), 0); }

  int Exchange(const char* request = kRequest) {
    std::strcpy(buffer, request);
    return ExchangeCommand(buffer, connection);
  }

  SimpleSocketC connection;
  char buffer[kCommandBufferSize] = {};
};

TEST_F(CommandExchangeTest, EchoesSendsAndReadsTheReturnCode) {
  device().Answer("%R1Q,30169:0,8,1", fake::Raw("%R1P,0,0:0\r\n"));

  EXPECT_EQ(Exchange(), 0);

  EXPECT_EQ(console.Out(), std::string(kRequestEcho) + "<<< %R1P,0,0:0\r\n\n");
  EXPECT_EQ(console.Err(), "");
  EXPECT_EQ(device().received, kRequest);
  EXPECT_EQ(device().received.size(), 18U);
  EXPECT_EQ(device().trace,
            (std::vector<std::string>{"resolve device:61969", "connect",
                                      "send %R1Q,30169:0,8,1", "pause 1000"}));
}

TEST_F(CommandExchangeTest, RejectionCodeIsReturned) {
  device().Answer("%R1Q,30169:0,8,1", fake::Code(17));
  EXPECT_EQ(Exchange(), 17);
}

TEST_F(CommandExchangeTest, PeerClosesBeforeReplying) {
  device().Answer("%R1Q,30169:0,8,1", fake::PeerCloses());

  EXPECT_EQ(Exchange(), -1);

  EXPECT_EQ(console.Out(),
            std::string(kRequestEcho) + "--- Response timed out\n");
  EXPECT_GE(device().nowMs, 1000);
  EXPECT_NE(connection.socketHandle, platform::kInvalidSocket);
}

TEST_F(CommandExchangeTest, FailedReceiveClosesSoTheNextExchangeThrows) {
  device().Answer("%R1Q,30169:0,8,1", fake::Resets());

  EXPECT_EQ(Exchange(), -1);
  EXPECT_EQ(console.Out(),
            std::string(kRequestEcho) + "--- Response timed out\n");
  EXPECT_EQ(connection.socketHandle, platform::kInvalidSocket);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);

  try {
    Exchange();
    FAIL() << "no exception";
  } catch (const SocketExceptionC& exception) {
    EXPECT_STREQ(exception.what(), "SimpleSocketC::Write: No valid socket.");
  }
}

TEST_F(CommandExchangeTest, FailedSendThrowsAtTheReadAfterThePause) {
  device().Answer("%R1Q,30169:0,8,1", fake::SendFails());

  try {
    Exchange();
    FAIL() << "no exception";
  } catch (const SocketExceptionC& exception) {
    EXPECT_STREQ(exception.what(), "SimpleSocketC::Read: No valid socket.");
  }
  EXPECT_EQ(console.Out(), kRequestEcho);
  EXPECT_EQ(device().trace.back(), "pause 1000");
  EXPECT_EQ(device().received, "");
}

TEST_F(CommandExchangeTest, PiecesWaitingAfterARead) {
  fake::Response response;
  response.segments = {{"%R1P,0,0", 0}, {":4\r\n", 0}};
  device().Answer("%R1Q,30169:0,8,1", response);

  EXPECT_EQ(Exchange(), 4);

  EXPECT_EQ(console.Out(), std::string(kRequestEcho) + "<<< %R1P,0,0:4\r\n\n");
  EXPECT_EQ(device().nowMs, 2000);
}

// A piece that arrives only after the tool found nothing more waiting
// belongs to the next reply.
TEST_F(CommandExchangeTest, LatePieceBeginsTheNextReply) {
  fake::Response response;
  response.segments = {{"%R1P,0,0", 0}, {":4\r\n", 1500}};
  device().Answer("%R1Q,30169:0,8,1", response);
  device().Answer("%R1Q,30166:1,1", fake::Code(0));

  EXPECT_EQ(Exchange(), -1);
  EXPECT_EQ(Exchange("%R1Q,30166:1,1\n\r"), 0);

  EXPECT_EQ(console.Out(), std::string(kRequestEcho) +
                               "<<< %R1P,0,0\n"
                               ">>> %R1Q,30166:1,1\n\r\n"
                               "<<< :4\r\n%R1P,0,0:0\r\n\n");
}

TEST_F(CommandExchangeTest, OversizedReplyFillsTheBufferAndTheRestWaits) {
  const std::string reply = "%R1P,0,0:6" + std::string(590, 'a');
  ASSERT_EQ(reply.size(), 600U);
  device().Answer("%R1Q,30169:0,8,1", fake::Raw(reply));

  EXPECT_EQ(Exchange(), 6);
  EXPECT_EQ(std::string(buffer), reply.substr(0, 499));
  EXPECT_EQ(device().nowMs, 1000);

  Exchange("%R1Q,30166:1,1\n\r");
  EXPECT_EQ(std::string(buffer).substr(0, 101), reply.substr(499));
}

TEST_F(CommandExchangeTest, ReceiveFailsAfterPartOfTheReply) {
  fake::Response response;
  response.segments = {{"%R1P,0,0:5", 0}, {",rest", 0}};
  response.ending = fake::Ending::kConnectionResets;
  response.endingDelayMs = 1500;
  device().Answer("%R1Q,30169:0,8,1", response);

  EXPECT_EQ(Exchange(), 5);

  EXPECT_EQ(console.Out(), std::string(kRequestEcho) + "<<< %R1P,0,0:5\n");
  EXPECT_EQ(connection.socketHandle, platform::kInvalidSocket);
}

TEST_F(CommandExchangeTest, NoSocketThrowsBeforeAnythingIsSent) {
  connection.Close();
  connection.Close();
  EXPECT_EQ(std::count(device().trace.begin(), device().trace.end(), "close"),
            1);
  EXPECT_EQ(device().releases, 1);
  try {
    Exchange();
    FAIL() << "no exception";
  } catch (const SocketExceptionC& exception) {
    EXPECT_STREQ(exception.what(), "SimpleSocketC::Write: No valid socket.");
  }
  EXPECT_EQ(console.Out(), kRequestEcho);
  EXPECT_EQ(device().received, "");
}

TEST_F(CommandExchangeTest, ReplyTextStopsAtAZeroByte) {
  device().Answer("%R1Q,30169:0,8,1",
                  fake::Raw(std::string("%R1P,0,0:\0%R1P,0,0:0", 20)));
  EXPECT_EQ(Exchange(), -1);
  EXPECT_EQ(console.Out(), std::string(kRequestEcho) + "<<< %R1P,0,0:\n");
}

// On a terminal the reply's control bytes show escaped, but the code is read
// from what the device sent: the lone CR cannot turn the refusal 9 into a
// visible 0.
TEST_F(CommandExchangeTest, TerminalSeesControlBytesEscapedCodeFromRawBytes) {
  const std::string reply = "%R1P,0,0:9\r%R1P,0,0:0\x1b[8m\r\n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    device().outputIsTerminal = terminal;
    device().Answer("%R1Q,30169:0,8,1", fake::Raw(reply));
    const std::size_t before = console.Out().size();

    EXPECT_EQ(Exchange(), 9);

    const std::string shown =
        terminal ? "%R1P,0,0:9\\x0D%R1P,0,0:0\\x1B[8m\r\n" : reply;
    EXPECT_EQ(console.Out().substr(before),
              std::string(kRequestEcho) + "<<< " + shown + "\n");
  }
}

}  // namespace
