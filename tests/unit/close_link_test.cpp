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
  bool firstTestPassed;
  bool rebootAfterwards;
  std::vector<int> connectResults;
  Answers answers;
  int result;
  std::vector<std::string> steps;
  std::vector<std::string> progressLines;
  std::string err;
};

// Rows show as their names in test output.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const std::string kExceptionLine = "A communication exception occurred.\n";

const Case kCases[] = {
    {"FirstTestPassedNoReboot",
     true,
     false,
     {},
     {},
     0,
     {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
      kServiceOff, "~", kRclTo115200, "~", kRadioPortTo115200, "~", "close"},
     {line::kRemoving, line::kDeactivating, line::kResetRcl,
      line::kResetRadioPort},
     ""},
    {"FirstTestFailedWithReboot",
     false,
     true,
     {},
     {},
     0,
     {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
      kRclTo115200, "~", kRadioPortAndRadioTo115200, "~", kReboot, "~",
      "close"},
     {line::kRemoving, line::kResetRcl, line::kResetRadioPortAndRadio,
      line::kRebooting},
     ""},
    {"RepliesAreNeverJudged",
     false,
     false,
     {},
     {{kStopForwardingRcl, fake::Code(5)},
      {kStopForwardingRadio, fake::Raw("garbage")},
      {kRclTo115200, fake::Code(9)}},
     0,
     {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
      kRclTo115200, "~", kRadioPortAndRadioTo115200, "~", "close"},
     {line::kRemoving, line::kResetRcl, line::kResetRadioPortAndRadio},
     ""},
    {"CannotConnect",
     true,
     true,
     {-1},
     {},
     -1,
     {"connect-failed", "close"},
     {},
     "Could not connect to device.\n"},
    {"SecondStopCannotBeSent",
     true,
     true,
     {},
     {{kStopForwardingRadio, fake::SendFails()}},
     -1,
     {"connect", kStopForwardingRcl, "~", "!" + kStopForwardingRadio, "close"},
     {line::kRemoving},
     kExceptionLine},
    {"LostReplyStopsAtTheNextRequest",
     true,
     false,
     {},
     {{kStopForwardingRcl, fake::Resets()}},
     -1,
     {"connect", kStopForwardingRcl, "close", "~"},
     {line::kRemoving, "--- Response timed out"},
     kExceptionLine},
    // Nothing follows the reboot, so its lost reply costs nothing.
    {"RebootReplyLost",
     true,
     true,
     {},
     {{kReboot, fake::Resets()}},
     0,
     {"connect", kStopForwardingRcl, "~", kStopForwardingRadio, "~",
      kServiceOff, "~", kRclTo115200, "~", kRadioPortTo115200, "~", kReboot,
      "close", "~"},
     {line::kRemoving, line::kDeactivating, line::kResetRcl,
      line::kResetRadioPort, line::kRebooting, "--- Response timed out"},
     ""},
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
