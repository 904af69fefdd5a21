#include "launcher/process_launcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/fake_device_test.h"
#include "tests/support/manager_path.h"

namespace {

struct Case {
  const char* name;
  bool starts;
  bool exitCodeKnown;
  std::uint32_t exitCode;
  bool stopAsked;
  int result;
  std::vector<std::string> steps;
};

const std::vector<std::string> kRan = {"launch", "wait", "close-process"};

const Case kCases[] = {
    {"CannotStart", false, true, 0, false, -1, {"launch"}},
    {"ExitCode0", true, true, 0, false, 0, kRan},
    {"ExitCode3", true, true, 3, false, 3, kRan},
    {"TopBitSetIsNegative", true, true, 0xC0000005U, false, -1073741819, kRan},
    {"ExitCodeUnknownIsAFailure", true, false, 0, false, -1, kRan},
    // Asked to stop during the wait: a failure even when the manager says 0.
    {"StopAskedAfterExitCode0", true, true, 0, true, -1, kRan},
    {"StopAskedAfterExitCode3", true, true, 3, true, -1, kRan},
};

class ProcessLauncherTest : public FakeDeviceTest,
                            public testing::WithParamInterface<Case> {};

TEST_P(ProcessLauncherTest, ReturnsWhatBecameOfTheProcess) {
  const Case& c = GetParam();
  device().processStarts = c.starts;
  device().exitCodeKnown = c.exitCodeKnown;
  device().processExitCode = c.exitCode;
  device().stopAskedDuringWait = c.stopAsked;

  const ManagerPath path = PlatformManagerPath();
  ProcessLauncherC launcher(path.stored);

  EXPECT_EQ(launcher.Launch(), c.result);
  EXPECT_EQ(device().Steps(), c.steps);
  ASSERT_EQ(device().launches.size(), 1U);
  EXPECT_EQ(device().launches[0].application, path.stored);
  EXPECT_EQ(device().launches[0].directory, path.directory);
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessLauncherTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
