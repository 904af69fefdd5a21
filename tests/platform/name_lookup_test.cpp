// A device named by its host name, whose name server answers the
// preparation's lookup and then goes silent, as one on a site's network
// may. The tool is run with a resolv.conf of the test's own, which names a
// fake name server on a loopback address and makes the resolver wait 30 s
// for it: once a stop has been taken, the restore's lookup must end within
// the same 10 s as every other wait for the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/field_run.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_name_server.h"
#include "tests/support/requests.h"

namespace {

using Clock = std::chrono::steady_clock;
using errors::kFailureSentence;

struct LookupCase {
  const char* name;
  // Once the manager runs, the name server goes silent and the tool is
  // sent SIGTERM, which the manager dies of.
  bool silentThenStopped;
  int exitStatus;
  std::string errorText;
  // The device got the preparation alone, or the whole run.
  bool wholeRun;
};

const LookupCase kLookups[] = {
    {"SilentAfterThePreparationThenAStop", true, 255,
     "Could not connect to device.\n" + kFailureSentence, false},
    {"AnsweredEveryTime", false, 0, "", true},
};

class NameLookupTest : public FieldRunTest,
                       public testing::WithParamInterface<LookupCase> {};

TEST_P(NameLookupTest, AfterAStopTheLookupEndsWithinTheBound) {
  const LookupCase& c = GetParam();
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  FakeNameServer names(device.Address());
  ChildSetup setup;
  const std::string unavailable = LookUpTheDeviceThrough(names, setup);
  if (!unavailable.empty()) {
    GTEST_SKIP() << unavailable;
  }
  managerAction = c.silentThenStopped ? "await-death" : "";
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  setup.errFd = err[1];
  setup.processGroup = -1;
  const pid_t tool = StartTool(device, setup);
  close(err[1]);
  ASSERT_GT(tool, 0);
  Clock::time_point stoppedAt{};
  if (c.silentThenStopped) {
    ASSERT_TRUE(AwaitManagerWaiting());
    names.GoSilent();
    stoppedAt = Clock::now();
    ASSERT_EQ(kill(tool, SIGTERM), 0);
  }

  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);
  const Clock::time_point endedAt = Clock::now();
  const std::string errorText = ReadAll(err[0]);
  close(err[0]);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exitStatus, c.exitStatus);
  EXPECT_EQ(errorText, c.errorText);
  EXPECT_GE(names.Answered(), c.wholeRun ? 2 : 1);
  std::vector<std::string> expected = WholeRun();
  if (!c.wholeRun) {
    expected.erase(std::find(expected.begin(), expected.end(),
                             requests::kStopForwardingRcl),
                   expected.end());
  }
  EXPECT_EQ(device.Requests(), expected);
  if (c.silentThenStopped) {
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            endedAt - stoppedAt)
                            .count();
    EXPECT_GE(tookMs, 9500);
    EXPECT_LE(tookMs, 12500) << "the resolver's own 30 s were waited out";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NameLookupTest, testing::ValuesIn(kLookups),
                         CaseName());

}  // namespace
