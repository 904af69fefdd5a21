#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/radio_link.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_device_test.h"
#include "tests/support/requests.h"

namespace {

using namespace requests;
namespace line = progress;

using fake::Answers;

struct Case {
  const char* name;
  bool force;
  std::wstring radioDeviceName;
  std::vector<int> connectResults;
  Answers answers;
  int result;
  bool firstTestPassed;
  std::vector<std::string> steps;
  std::vector<std::string> progressLines;
  std::string err;
  int startsHeldAfter;
};

// Rows show as their names in test output.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const std::string kRclError =
    "Could not set baud rate for RCL port - try to clear system RAM and "
    "restart this tool.\n";
const std::string kConfigureError =
    "Could not configure radio device - try to clear system RAM and restart "
    "this tool.\n";
const std::string kExceptionLine = "A communication exception occurred.\n";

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
    {"AllAccepted",
     false,
     L"",
     {},
     {},
     0,
     true,
     kAllAcceptedSteps,
     kAllAcceptedLines,
     "",
     0},
    {"CannotConnect",
     false,
     L"",
     {-1},
     {},
     -1,
     false,
     {"connect-failed", "close"},
     {},
     "Could not connect to device.\n",
     0},
    {"RclPortRejected",
     false,
     L"",
     {},
     {{kRclTo38400, fake::Code(3)}},
     -1,
     false,
     {"connect", kRclTo38400},
     {line::kRcl},
     kRclError,
     1},
    {"RadioPortNeedsTheModel",
     false,
     L"Satel OEM22",
     {},
     {{kRadioPortTo38400, fake::Code(1)}},
     0,
     true,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, kRadioDeviceOem22, "~",
      kRadioPortTo38400, "~", kServiceOn, "~", kTestConnection, "~",
      kStartForwarding, "~", "close"},
     {line::kRcl, line::kRadioPort, line::kConfiguring, line::kRadioPort,
      line::kService, line::kTesting, line::kForwarding},
     "",
     0},
    {"NoModelNamed",
     false,
     L"",
     {},
     {{kRadioPortTo38400, fake::Code(1)}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400},
     {line::kRcl, line::kRadioPort},
     "No device name provided!\n",
     1},
    {"ModelRejected",
     false,
     L"Satel OEM22",
     {},
     {{kRadioPortTo38400, fake::Code(1)}, {kRadioDeviceOem22, fake::Code(2)}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, kRadioDeviceOem22},
     {line::kRcl, line::kRadioPort, line::kConfiguring},
     kConfigureError,
     1},
    {"RadioPortRejectedAgain",
     false,
     L"Satel OEM22",
     {},
     {{kRadioPortTo38400, fake::Code(1)}, {kRadioPortTo38400, fake::Code(1)}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, kRadioDeviceOem22, "~",
      kRadioPortTo38400},
     {line::kRcl, line::kRadioPort, line::kConfiguring, line::kRadioPort},
     "",
     1},
    {"ServiceModeRejectedDespiteForce",
     true,
     L"",
     {},
     {{kServiceOn, fake::Code(1)}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn},
     {line::kRcl, line::kRadioPort, line::kService},
     "",
     1},
    {"FirstTestFailsSecondPasses",
     false,
     L"",
     {},
     {{kTestConnection, fake::Code(1)}},
     0,
     false,
     kRetestedSteps,
     kRetestedLines,
     "",
     0},
    {"Flag0RejectedWithoutForce",
     false,
     L"",
     {},
     {{kTestConnection, fake::Code(1)},
      {kRadioPortTo38400Flag0, fake::Code(1)}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn, "~",
      kTestConnection, kRadioPortTo38400Flag0},
     {line::kRcl, line::kRadioPort, line::kService, line::kTesting},
     "",
     1},
    {"BothTestsFailWithoutForce",
     false,
     L"",
     {},
     {{kTestConnection, fake::Code(1)}, {kTestConnection, fake::Code(1)}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn, "~",
      kTestConnection, kRadioPortTo38400Flag0, "~", kTestConnection},
     {line::kRcl, line::kRadioPort, line::kService, line::kTesting,
      line::kTesting},
     "",
     1},
    {"ForceIgnoresBothTestSteps",
     true,
     L"",
     {},
     {{kTestConnection, fake::Code(1)},
      {kRadioPortTo38400Flag0, fake::Raw("garbage")},
      {kTestConnection, fake::Code(1)}},
     0,
     false,
     kRetestedSteps,
     kRetestedLines,
     "",
     0},
    {"ForwardingRejectedDespiteForce",
     true,
     L"",
     {},
     {{kStartForwarding, fake::Code(1)}},
     -1,
     true,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", kServiceOn, "~",
      kTestConnection, "~", kStartForwarding},
     kAllAcceptedLines,
     "",
     1},
    {"SendFailsMidway",
     false,
     L"",
     {},
     {{kServiceOn, fake::SendFails()}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, "~", "!" + kServiceOn,
      "close"},
     {line::kRcl, line::kRadioPort, line::kService},
     kExceptionLine,
     0},
    // A lost reply reads as a rejection; the loss itself shows at the next
    // request, which can no longer be sent.
    {"ReceiveFailsThenNextRequestThrows",
     false,
     L"Satel OEM22",
     {},
     {{kRadioPortTo38400, fake::Resets()}},
     -1,
     false,
     {"connect", kRclTo38400, "~", kRadioPortTo38400, "close"},
     {line::kRcl, line::kRadioPort, "--- Response timed out",
      line::kConfiguring},
     kExceptionLine,
     0},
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

INSTANTIATE_TEST_SUITE_P(Table, OpenLinkTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
