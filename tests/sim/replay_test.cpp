#include "sim/replay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The shape of a saved run: progress lines, request echoes with their LF CR,
// reply echoes with and without the device's own line end.
const std::string kRecording =
    "Setting baud rate for RCL port to 38400...\n"
    ">>> %R1Q,30169:0,8,1\n\r\n"
    "<<< %R1P,0,0:0\r\n\n"
    "Setting baud rate for internal radio port to 38400...\n"
    ">>> %R1Q,30169:1,8,1\n\r\n"
    "<<< %R1P,0,0:9\n"
    "Configuring radio device...\n"
    ">>> %R1Q,5120:1,\"Satel OEM22\"\n\r\n"
    "--- Response timed out\n"
    ">>> %R1Q,30169:1,8,1\n\r\n"
    "<<< %R1P,0,0:0\r\n\n";

TEST(Replay, RepliesComeBackInRecordedOrderPerRequest) {
  auto script = sim::ReplayScript::FromOutput(kRecording);
  ASSERT_TRUE(script);
  const auto rcl = script->Take("%R1Q,30169:0,8,1");
  ASSERT_TRUE(rcl);
  EXPECT_TRUE(rcl->answered);
  EXPECT_EQ(rcl->text, "%R1P,0,0:0\r\n");

  const auto first = script->Take("%R1Q,30169:1,8,1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "%R1P,0,0:9");
  const auto second = script->Take("%R1Q,30169:1,8,1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "%R1P,0,0:0\r\n");
  EXPECT_FALSE(script->Take("%R1Q,30169:1,8,1"));

  const auto model = script->Take("%R1Q,5120:1,\"Satel OEM22\"");
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->answered);
  EXPECT_FALSE(script->Take("%R1Q,112:2"));
}

TEST(Replay, ARequestCutOffByTheEndOfTheRunHasNoReply) {
  auto script = sim::ReplayScript::FromOutput(
      ">>> %R1Q,30165:0,23\n\r\n>>> %R1Q,30165:1,23\n\r\n"
      "A communication exception occurred.\n");
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->Take("%R1Q,30165:0,23"));
  EXPECT_FALSE(script->Take("%R1Q,30165:1,23"));
}

// The echo shows a reply only up to its first zero byte: one that starts
// with it shows as an empty echo, and must replay as a reply all the same,
// or the replayed run would wait for it for ever.
TEST(Replay, AnEmptyEchoedReplyIsAZeroByte) {
  auto script = sim::ReplayScript::FromOutput(
      ">>> %R1Q,30165:0,23\n\r\n<<< \n>>> %R1Q,30165:1,23\n\r\n");
  ASSERT_TRUE(script);
  const auto reply = script->Take("%R1Q,30165:0,23");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->answered);
  EXPECT_EQ(reply->text, std::string(1, '\0'));
}

TEST(Replay, OutputWithoutAnyRequestIsNoRecording) {
  EXPECT_FALSE(sim::ReplayScript::FromOutput(""));
  EXPECT_FALSE(sim::ReplayScript::FromOutput("Could not connect to device.\n"));
}

TEST(Replay, ReturnCodeOfARecordedReply) {
  EXPECT_EQ(sim::RecordedReturnCode("%R1P,0,0:0\r\n"), 0U);
  EXPECT_EQ(sim::RecordedReturnCode("xx%R1P,0,0:\r\n%R1P,1,2:07,3"), 7U);
  EXPECT_EQ(sim::RecordedReturnCode("%R1P,0,0:99999999999999999999999"),
            UINT64_MAX);
  EXPECT_FALSE(sim::RecordedReturnCode("%R1P,0,0:-1"));
  EXPECT_FALSE(sim::RecordedReturnCode("garbage"));
}

}  // namespace
