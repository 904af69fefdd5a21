#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/radio_link.h"
#include "platform/test_hooks.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_device_test.h"
#include "tests/support/requests.h"

namespace {

using namespace requests;
namespace line = progress;

using fake::Answers;

// A row states what differs from a device that accepts everything at the
// first connect; what it leaves out is false, empty or 0. Every field has
// its initializer, so that GCC sees a left-out field as meant.
struct Case {
  const char* name;
  bool force = false;
  std::wstring radioDeviceName{};
  std::vector<int> connectResults{};  // of the connects in turn
  Answers answers{};                  // the device's non-accepting replies
  int result = 0;
  bool firstTestPassed = false;
  std::vector<std::string> steps{};
  std::vector<std::string> progressLines{};
  std::string err{};
  int startsHeldAfter = 0;
};

const std::string kRclError = errors::kRclPort + "\n";
const std::string kConfigureError = errors::kRadioDevice + "\n";
const std::string kExceptionLine = errors::kCommunication + "\n";

const std::vector<std::string> kAllAcceptedSteps = {
    "connect", kRclTo38400,     "~", kRadioPortTo38400, "~", kServiceOn,
    "~",       kTestConnection, "~", kStartForwarding,  "~", "close"};
const std::vector<std::string> kAllAcceptedLines = {
    line::kRcl, line::kRadioPort, line::kService, line::kTesting,
    line::kForwarding};
const std::vector<std::string> kRetestedSteps = {"connect",
                                                 kRclTo38400,
                                                 "~",
                                                 kRadioPortTo38400,
                                                 "~",
                                                 kServiceOn,
                                                 "~",
                                                 kTestConnection,
                                                 kRadioPortTo38400Flag0,
                                                 "~",
                                                 kTestConnection,
                                                 "~",
                                                 kStartForwarding,
                                                 "~",
                                                 "close"};
const std::vector<std::string> kRetestedLines = {
    line::kRcl,     line::kRadioPort, line::kService,
    line::kTesting, line::kTesting,   line::kForwarding};

const Case kCases[] = {
    {.name = "AllAccepted",
     .firstTestPassed = true,
     .steps = kAllAcceptedSteps,
     .progressLines = kAllAcceptedLines},
    {.name = "CannotConnect",
     .connectResults = {-1},
     .result = -1,
     .steps = {"connect-failed", "close"},
     .progressLines = {},
     .err = errors::kNoConnection + "\n"},
    {.name = "RclPortRejected",
     .answers = {{kRclTo38400, fake::Code(3)}},
     .result = -1,
     .steps = {"connect", kRclTo38400},
     .progressLines = {line::kRcl},
     .err = kRclError,
     .startsHeldAfter = 1},
    {.name = "RadioPortNeedsTheModel",
     .radioDeviceName = L"Satel OEM22",
     .answers = {{kRadioPortTo38400, fake::Code(1)}},
     .firstTestPassed = true,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400,
               kRadioDeviceOem22, "~", kRadioPortTo38400, "~", kServiceOn, "~",
               kTestConnection, "~", kStartForwarding, "~", "close"},
     .progressLines = {line::kRcl, line::kRadioPort, line::kConfiguring,
                       line::kRadioPort, line::kService, line::kTesting,
                       line::kForwarding}},
    {.name = "NoModelNamed",
     .answers = {{kRadioPortTo38400, fake::Code(1)}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400},
     .progressLines = {line::kRcl, line::kRadioPort},
     .err = errors::kNoDeviceName + "\n",
     .startsHeldAfter = 1},
    {.name = "ModelRejected",
     .radioDeviceName = L"Satel OEM22",
     .answers = {{kRadioPortTo38400, fake::Code(1)},
                 {kRadioDeviceOem22, fake::Code(2)}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400,
               kRadioDeviceOem22},
     .progressLines = {line::kRcl, line::kRadioPort, line::kConfiguring},
     .err = kConfigureError,
     .startsHeldAfter = 1},
    {.name = "RadioPortRejectedAgain",
     .radioDeviceName = L"Satel OEM22",
     .answers = {{kRadioPortTo38400, fake::Code(1)},
                 {kRadioPortTo38400, fake::Code(1)}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400,
               kRadioDeviceOem22, "~", kRadioPortTo38400},
     .progressLines = {line::kRcl, line::kRadioPort, line::kConfiguring,
                       line::kRadioPort},
     .startsHeldAfter = 1},
    {.name = "ServiceModeRejectedDespiteForce",
     .force = true,
     .answers = {{kServiceOn, fake::Code(1)}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn},
     .progressLines = {line::kRcl, line::kRadioPort, line::kService},
     .startsHeldAfter = 1},
    {.name = "FirstTestFailsSecondPasses",
     .answers = {{kTestConnection, fake::Code(1)}},
     .steps = kRetestedSteps,
     .progressLines = kRetestedLines},
    {.name = "Flag0RejectedWithoutForce",
     .answers = {{kTestConnection, fake::Code(1)},
                 {kRadioPortTo38400Flag0, fake::Code(1)}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn,
               "~", kTestConnection, kRadioPortTo38400Flag0},
     .progressLines = {line::kRcl, line::kRadioPort, line::kService,
                       line::kTesting},
     .startsHeldAfter = 1},
    {.name = "BothTestsFailWithoutForce",
     .answers = {{kTestConnection, fake::Code(1)},
                 {kTestConnection, fake::Code(1)}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn,
               "~", kTestConnection, kRadioPortTo38400Flag0, "~",
               kTestConnection},
     .progressLines = {line::kRcl, line::kRadioPort, line::kService,
                       line::kTesting, line::kTesting},
     .startsHeldAfter = 1},
    {.name = "ForceIgnoresBothTestSteps",
     .force = true,
     .answers = {{kTestConnection, fake::Code(1)},
                 {kRadioPortTo38400Flag0, fake::Raw("garbage")},
                 {kTestConnection, fake::Code(1)}},
     .steps = kRetestedSteps,
     .progressLines = kRetestedLines},
    {.name = "ForwardingRejectedDespiteForce",
     .force = true,
     .answers = {{kStartForwarding, fake::Code(1)}},
     .result = -1,
     .firstTestPassed = true,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn,
               "~", kTestConnection, "~", kStartForwarding},
     .progressLines = kAllAcceptedLines,
     .startsHeldAfter = 1},
    {.name = "SendFailsMidway",
     .answers = {{kServiceOn, fake::SendFails()}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400, "~",
               "!" + kServiceOn, "close"},
     .progressLines = {line::kRcl, line::kRadioPort, line::kService},
     .err = kExceptionLine},
    // A lost reply reads as a rejection; the loss itself shows at the next
    // request, which can no longer be sent.
    {.name = "ReceiveFailsThenNextRequestThrows",
     .radioDeviceName = L"Satel OEM22",
     .answers = {{kRadioPortTo38400, fake::Resets()}},
     .result = -1,
     .steps = {"connect", kRclTo38400, "~", kRadioPortTo38400, "close"},
     .progressLines = {line::kRcl, line::kRadioPort, "--- Response timed out",
                       line::kConfiguring},
     .err = kExceptionLine},
};

class OpenLinkTest : public FakeDeviceTest,
                     public testing::WithParamInterface<Case> {};

TEST_P(OpenLinkTest, RunsTheStepsItShould) {
  const Case& c = GetParam();
  device().Script(c.connectResults, c.answers);
  RadioLinkC radioLink;
  radioLink.deviceAddress = L"DEVICE";
  radioLink.force = c.force;
  radioLink.radioDeviceName = c.radioDeviceName;

  EXPECT_EQ(radioLink.OpenLink(), c.result);

  EXPECT_EQ(radioLink.firstTestPassed, c.firstTestPassed);
  EXPECT_EQ(device().Steps(), c.steps);
  EXPECT_EQ(progress::Lines(console.Out()), c.progressLines);
  EXPECT_EQ(console.Err(), c.err);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), c.startsHeldAfter);
}

// The table reads pauses through the tool's own constants; this pins what
// they must be: one millisecond between steps, one second before each read
// of a reply.
using OpenLinkPauseTest = FakeDeviceTest;

TEST_F(OpenLinkPauseTest, StepsPauseOneMillisecondAndRepliesOneSecond) {
  RadioLinkC radioLink;
  radioLink.deviceAddress = L"DEVICE";

  ASSERT_EQ(radioLink.OpenLink(), 0);

  std::vector<std::string> pauses;
  std::copy_if(
      device().trace.begin(), device().trace.end(), std::back_inserter(pauses),
      [](const std::string& entry) { return entry.starts_with("pause "); });
  const std::vector<std::string> expected = {
      "pause 1000", "pause 1",    "pause 1000", "pause 1",    "pause 1000",
      "pause 1",    "pause 1000", "pause 1",    "pause 1000", "pause 1"};
  EXPECT_EQ(pauses, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenLinkTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
