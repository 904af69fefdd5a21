#include "sim/device_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

struct Step {
  std::string request;
  int code;
};

struct ModelCase {
  const char* name;
  sim::DeviceBehaviour behaviour;
  std::vector<Step> steps;
  std::string finalState;
};

constexpr sim::DeviceBehaviour kPlain{};
constexpr sim::DeviceBehaviour kNeedsModel{.needsRadioModel = true};
constexpr sim::DeviceBehaviour kRadioKeepsRate{.radioKeepsItsRate = true};
constexpr sim::DeviceBehaviour kTestFails{.connectionTestFails = true};

const ModelCase kCases[] = {
    {"PlainDeviceTakesTheWholeJob",
     kPlain,
     {{"%R1Q,30169:0,8,1", 0},
      {"%R1Q,30169:1,8,1", 0},
      {"%R1Q,30173:1,1", 0},
      {"%R1Q,30166:1,1", 0},
      {"%R1Q,30164:0,1", 0}},
     "rcl=38400 radio-port=38400 radio=38400 model=none service=on "
     "forwarding=on reboots=0"},
    {"CloseRestoresEverything",
     kPlain,
     {{"%R1Q,30169:0,8,1", 0},
      {"%R1Q,30169:1,8,1", 0},
      {"%R1Q,30173:1,1", 0},
      {"%R1Q,30164:0,1", 0},
      {"%R1Q,30165:0,23", 0},
      {"%R1Q,30165:1,23", 0},
      {"%R1Q,30173:1,0", 0},
      {"%R1Q,30169:0,10,1", 0},
      {"%R1Q,30169:1,10,1", 0}},
     "rcl=115200 radio-port=115200 radio=115200 model=none service=off "
     "forwarding=off reboots=0"},
    {"RadioPortNeedsTheModelFirst",
     kNeedsModel,
     {{"%R1Q,30169:1,8,1", 4},
      {"%R1Q,5120:1,\"Satel OEM22\"", 0},
      {"%R1Q,30169:1,8,1", 0}},
     "rcl=115200 radio-port=38400 radio=38400 model=\"Satel OEM22\" "
     "service=off forwarding=off reboots=0"},
    {"ResetTo115200NeedsNoModel",
     kNeedsModel,
     {{"%R1Q,30169:1,10,1", 0}, {"%R1Q,30169:0,8,1", 0}},
     "rcl=38400 radio-port=115200 radio=115200 model=none service=off "
     "forwarding=off reboots=0"},
    {"UnknownModelIsRefused",
     kNeedsModel,
     {{"%R1Q,5120:1,\"Satel OEM21\"", 3},
      {"%R1Q,5120:0,\"Satel OEM20\"", 3},
      {"%R1Q,30169:1,8,1", 4}},
     "rcl=115200 radio-port=115200 radio=115200 model=none service=off "
     "forwarding=off reboots=0"},
    {"RadioFollowsOnlyLastFlagZero",
     kRadioKeepsRate,
     {{"%R1Q,30169:1,8,1", 0},
      {"%R1Q,30166:1,1", 4},
      {"%R1Q,30169:1,8,0", 0},
      {"%R1Q,30166:1,1", 0}},
     "rcl=115200 radio-port=38400 radio=38400 model=none service=off "
     "forwarding=off reboots=0"},
    {"LastFlagOneAtCloseLeavesTheRadioBehind",
     kRadioKeepsRate,
     {{"%R1Q,30169:1,8,0", 0}, {"%R1Q,30169:1,10,1", 0}},
     "rcl=115200 radio-port=115200 radio=38400 model=none service=off "
     "forwarding=off reboots=0"},
    {"TestAlwaysFails",
     kTestFails,
     {{"%R1Q,30166:1,1", 4}, {"%R1Q,30169:1,8,0", 0}, {"%R1Q,30166:1,1", 4}},
     "rcl=115200 radio-port=38400 radio=38400 model=none service=off "
     "forwarding=off reboots=0"},
    {"RebootEndsServiceModeAndForwardingButKeepsSettings",
     kPlain,
     {{"%R1Q,30169:0,8,1", 0},
      {"%R1Q,30173:1,1", 0},
      {"%R1Q,30164:0,1", 0},
      {"%R1Q,112:2", 0},
      {"%R1Q,112:2", 0}},
     "rcl=38400 radio-port=115200 radio=115200 model=none service=off "
     "forwarding=off reboots=2"},
    {"FieldsOutsideTheCommandSetAreRefused",
     kPlain,
     {{"%R1Q,30169:2,8,1", 3},
      {"%R1Q,30169:0,9,1", 3},
      {"%R1Q,30169:0,8,2", 3},
      {"%R1Q,30169:0,8", 3},
      {"%R1Q,30173:2,1", 3},
      {"%R1Q,30166:1,2", 3},
      {"%R1Q,30164:1,0", 3},
      {"%R1Q,30165:0,22", 3},
      {"%R1Q,112:\"2\"", 3},
      {"%R1Q,5120:1,2", 3}},
     "rcl=115200 radio-port=115200 radio=115200 model=none service=off "
     "forwarding=off reboots=0"},
    {"UnknownCommand",
     kPlain,
     {{"%R1Q,30170:0,8,1", 2}},
     "rcl=115200 radio-port=115200 radio=115200 model=none service=off "
     "forwarding=off reboots=0"},
};

class DeviceModelTest : public testing::TestWithParam<ModelCase> {};

TEST_P(DeviceModelTest, AnswersAndKeepsState) {
  sim::DeviceModel model(GetParam().behaviour);
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.request);
    const auto request = sim::ParseRequest(step.request);
    ASSERT_TRUE(request);
    EXPECT_EQ(model.Carry(*request), step.code);
  }
  EXPECT_EQ(sim::DescribeState(model.State()), GetParam().finalState);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceModelTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
