#include "sim/responder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using Ending = sim::Response::Ending;

class ResponderTest : public testing::Test {
 protected:
  sim::Responder Make(std::initializer_list<const char*> faultDescriptions,
                      std::optional<sim::ReplayScript> replay = {}) {
    sim::FaultScript script;
    for (const char* description : faultDescriptions) {
      script.Add(*sim::ParseFault(description));
    }
    return sim::Responder(model, std::move(script), std::move(replay));
  }

  bool ServiceMode() const { return model.State().serviceMode; }

  sim::DeviceModel model{sim::DeviceBehaviour{}};
};

TEST_F(ResponderTest, PlainAnswersCarryTheModelsCode) {
  auto responder = Make({});
  const auto accepted = responder.Answer("%R1Q,30173:1,1");
  EXPECT_EQ(accepted.bytes, "%R1P,0,0:0\r\n");
  EXPECT_EQ(accepted.ending, Ending::kKeepOpen);
  EXPECT_EQ(accepted.delayMs, 0);
  EXPECT_EQ(accepted.pieceSize, 0U);
  EXPECT_TRUE(ServiceMode());
  EXPECT_EQ(responder.Answer("%R1Q,30170:1").bytes, "%R1P,0,0:2\r\n");
  EXPECT_EQ(responder.Answer("hello").bytes, "%R1P,0,0:1\r\n");
}

TEST_F(ResponderTest, CodeFaultRefusesWithoutCarryingOut) {
  auto responder = Make({"30173=code:7"});
  EXPECT_EQ(responder.Answer("%R1Q,30173:1,1").bytes, "%R1P,0,0:7\r\n");
  EXPECT_FALSE(ServiceMode());
}

TEST_F(ResponderTest, WireFaultsStillCarryTheRequestOut) {
  struct Row {
    const char* fault;
    std::string bytes;
    Ending ending;
  };
  const Row rows[] = {
      {"30173=raw:garbage", "garbage", Ending::kKeepOpen},
      {"30173=silent", "", Ending::kClose},
      {"30173=reset", "", Ending::kReset},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    model = sim::DeviceModel(sim::DeviceBehaviour{});
    auto responder = Make({row.fault});
    const auto response = responder.Answer("%R1Q,30173:1,1");
    EXPECT_EQ(response.bytes, row.bytes);
    EXPECT_EQ(response.ending, row.ending);
    EXPECT_TRUE(ServiceMode());
  }
}

TEST_F(ResponderTest, TimingFaultsShapeTheDevicesOwnReply) {
  auto responder =
      Make({"%R1Q,30173:1,1=split:4:1500", "%R1Q,30173:1,0=delay:2500"});
  const auto split = responder.Answer("%R1Q,30173:1,1");
  EXPECT_EQ(split.bytes, "%R1P,0,0:0\r\n");
  EXPECT_EQ(split.pieceSize, 4U);
  EXPECT_EQ(split.pieceDelayMs, 1500);
  const auto late = responder.Answer("%R1Q,30173:1,0");
  EXPECT_EQ(late.bytes, "%R1P,0,0:0\r\n");
  EXPECT_EQ(late.delayMs, 2500);
  EXPECT_FALSE(ServiceMode());
}

TEST_F(ResponderTest, OversizePadsBetweenCodeAndLineEnd) {
  auto responder = Make({"112#1=oversize:600", "112#2=oversize:5"});
  const auto big = responder.Answer("%R1Q,112:2");
  ASSERT_EQ(big.bytes.size(), 600U);
  EXPECT_EQ(big.bytes.substr(0, 10), "%R1P,0,0:0");
  EXPECT_EQ(big.bytes.substr(10, 588), std::string(588, '#'));
  EXPECT_EQ(big.bytes.substr(598), "\r\n");
  EXPECT_EQ(responder.Answer("%R1Q,112:2").bytes, "%R1P,0,0:0\r\n");
}

TEST_F(ResponderTest, ReplayAnswersFromTheRecordingAndFaultsComeFirst) {
  auto recording = sim::ReplayScript::FromOutput(
      ">>> %R1Q,30173:1,1\n\r\n<<< %R1P,0,0:6\r\n\n"
      ">>> %R1Q,30173:1,1\n\r\n<<< %R1P,0,0:0\r\n\n"
      ">>> %R1Q,112:2\n\r\n--- Response timed out\n"
      ">>> %R1Q,30164:0,1\n\r\n<<< %R1P,0,0:0\r\n\n");
  auto responder = Make({"30164=code:3"}, std::move(recording));

  EXPECT_EQ(responder.Answer("%R1Q,30173:1,1").bytes, "%R1P,0,0:6\r\n");
  EXPECT_FALSE(ServiceMode());  // the recorded device refused it
  EXPECT_EQ(responder.Answer("%R1Q,30173:1,1").bytes, "%R1P,0,0:0\r\n");
  EXPECT_TRUE(ServiceMode());

  const auto silent = responder.Answer("%R1Q,112:2");
  EXPECT_EQ(silent.bytes, "");
  EXPECT_EQ(silent.ending, Ending::kClose);

  EXPECT_EQ(responder.Answer("%R1Q,30164:0,1").bytes, "%R1P,0,0:3\r\n");
  // Not in the recording: the model answers.
  EXPECT_EQ(responder.Answer("%R1Q,30173:1,0").bytes, "%R1P,0,0:0\r\n");
  EXPECT_FALSE(ServiceMode());
}

}  // namespace
