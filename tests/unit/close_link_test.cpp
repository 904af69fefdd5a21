#include <gtest/gtest.h>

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

// What a row leaves out is false, empty or 0. Every field has its
// initializer, so that GCC sees a left-out field as meant.
struct Case {
  const char* name;
  bool firstTestPassed = false;
  bool rebootAfterwards = false;
  std::vector<int> connectResults{};  // of the connects in turn
  Answers answers{};                  // the device's non-accepting replies
  int result = 0;
  std::vector<std::string> steps{};
  std::vector<std::string> progressLines{};
  std::string err{};
};

const std::string kExceptionLine = errors::kCommunication + "\n";

const Case kCases[] = {
    {.name = "FirstTestPassedNoReboot",
     .firstTestPassed = true,
     .steps = {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
               kServiceOff, "~", kRclTo115200, "~", kRadioPortTo115200, "~",
               "close"},
     .progressLines = {line::kRemoving, line::kDeactivating, line::kResetRcl,
                       line::kResetRadioPort}},
    {.name = "FirstTestFailedWithReboot",
     .rebootAfterwards = true,
     .steps = {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
               kRclTo115200, "~", kRadioPortAndRadioTo115200, "~", kReboot, "~",
               "close"},
     .progressLines = {line::kRemoving, line::kResetRcl,
                       line::kResetRadioPortAndRadio, line::kRebooting}},
    {.name = "RepliesAreNeverJudged",
     .answers = {{kStopForwardingRcl, fake::Code(5)},
                 {kStopForwardingRadio, fake::Raw("garbage")},
                 {kRclTo115200, fake::Code(9)}},
     .steps = {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
               kRclTo115200, "~", kRadioPortAndRadioTo115200, "~", "close"},
     .progressLines = {line::kRemoving, line::kResetRcl,
                       line::kResetRadioPortAndRadio}},
    {.name = "CannotConnect",
     .firstTestPassed = true,
     .rebootAfterwards = true,
     .connectResults = {-1},
     .result = -1,
     .steps = {"connect-failed", "close"},
     .progressLines = {},
     .err = errors::kNoConnection + "\n"},
    {.name = "SecondStopCannotBeSent",
     .firstTestPassed = true,
     .rebootAfterwards = true,
     .answers = {{kStopForwardingRadio, fake::SendFails()}},
     .result = -1,
     .steps = {"connect", kStopForwardingRcl, "~", "!" + kStopForwardingRadio,
               "close"},
     .progressLines = {line::kRemoving},
     .err = kExceptionLine},
    {.name = "LostReplyStopsAtTheNextRequest",
     .firstTestPassed = true,
     .answers = {{kStopForwardingRcl, fake::Resets()}},
     .result = -1,
     .steps = {"connect", kStopForwardingRcl, "close", "~"},
     .progressLines = {line::kRemoving, "--- Response timed out"},
     .err = kExceptionLine},
    // Nothing follows the reboot, so its lost reply costs nothing.
    {.name = "RebootReplyLost",
     .firstTestPassed = true,
     .rebootAfterwards = true,
     .answers = {{kReboot, fake::Resets()}},
     .steps = {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
               kServiceOff, "~", kRclTo115200, "~", kRadioPortTo115200, "~",
               kReboot, "close", "~"},
     .progressLines = {line::kRemoving, line::kDeactivating, line::kResetRcl,
                       line::kResetRadioPort, line::kRebooting,
                       "--- Response timed out"}},
};

class CloseLinkTest : public FakeDeviceTest,
                      public testing::WithParamInterface<Case> {};

TEST_P(CloseLinkTest, SendsTheRestoringRequests) {
  const Case& c = GetParam();
  device().Script(c.connectResults, c.answers);
  RadioLinkC radioLink;
  radioLink.deviceAddress = L"DEVICE";
  radioLink.firstTestPassed = c.firstTestPassed;
  radioLink.rebootAfterwards = c.rebootAfterwards;

  EXPECT_EQ(radioLink.CloseLink(), c.result);

  EXPECT_EQ(device().Steps(), c.steps);
  EXPECT_EQ(progress::Lines(console.Out()), c.progressLines);
  EXPECT_EQ(console.Err(), c.err);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CloseLinkTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
