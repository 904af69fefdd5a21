#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/entry_point.h"
#include "platform/platform.h"
#include "platform/test_hooks.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_device_test.h"
#include "tests/support/manager_path.h"
#include "tests/support/requests.h"

namespace {

using namespace requests;

using errors::kFailureSentence;

class RunTest : public FakeDeviceTest {
 protected:
  int Main(std::vector<const wchar_t*> arguments) {
    arguments.insert(arguments.begin(), L"Quennwick");
    return QuennwickMain(static_cast<int>(arguments.size()), arguments.data());
  }
  int MainWithReboot() {
    return Main({L"/ip", L"device", L"/reboot", L"y",
                 PlatformManagerPath().typed.c_str()});
  }
  // The index in the steps at which the configuration manager ran, or -1.
  static long LaunchIndex() {
    const std::vector<std::string> steps = device().Steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i] == "launch") {
        return static_cast<long>(i);
      }
    }
    return -1;
  }
};

TEST_F(RunTest, UnusableCommandLineGivesOnlyTheUsage) {
  EXPECT_EQ(Main({}), -1);
  EXPECT_EQ(Main({L"/ip", L"device"}), -1);

  const std::string usage =
      "\nUsage: Quennwick [/force] [/device (OEM20|OEM22)]/ip <ip-address> "
      "/reboot y|n <path to configuration executable>\n";
  EXPECT_EQ(console.Err(), usage + usage);
  EXPECT_EQ(console.Out(), "");
  EXPECT_TRUE(device().trace.empty());
}

TEST_F(RunTest, WholeJobPrintsExactlyThis) {
  EXPECT_EQ(MainWithReboot(), 0);

  EXPECT_EQ(console.Out(), progress::AcceptedRun(true));
  EXPECT_EQ(console.Err(), "");
}

TEST_F(RunTest, ManagerRunsBetweenTheSequencesWithNoConnectionOpen) {
  EXPECT_EQ(MainWithReboot(), 0);

  const std::vector<std::string> steps = device().Steps();
  const long launch = LaunchIndex();
  ASSERT_GT(launch, 0);
  EXPECT_EQ(steps[static_cast<std::size_t>(launch) - 1], "close");
  EXPECT_EQ(steps[static_cast<std::size_t>(launch) + 1], "wait");
  EXPECT_EQ(steps[static_cast<std::size_t>(launch) + 2], "close-process");
  EXPECT_EQ(steps[static_cast<std::size_t>(launch) + 3], "connect");
  ASSERT_EQ(device().launches.size(), 1U);
  EXPECT_EQ(device().launches[0].application, PlatformManagerPath().stored);
  EXPECT_EQ(device().launches[0].directory, PlatformManagerPath().directory);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
}

TEST_F(RunTest, FailedOpeningStopsBeforeTheManager) {
  device().connectResults = {-1};

  EXPECT_EQ(MainWithReboot(), -1);

  EXPECT_EQ(console.Out(), "");
  EXPECT_EQ(console.Err(), errors::kNoConnection + "\n" + kFailureSentence);
  EXPECT_EQ(LaunchIndex(), -1);
}

TEST_F(RunTest, ConnectionLeftOpenByAFailedOpeningIsClosedAtTheEnd) {
  device().Answer(kRclTo38400, fake::Code(3));

  EXPECT_EQ(MainWithReboot(), -1);

  EXPECT_EQ(device().Steps(),
            (std::vector<std::string>{"connect", kRclTo38400, "close"}));
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
  EXPECT_EQ(console.Out().find("Starting configuration manager"),
            std::string::npos);
}

struct Outcome {
  const char* name;
  bool processStarts;
  std::uint32_t exitCode;
  std::vector<int> connectResults;
  // A stop request held from this request on; none when empty.
  std::string stopArrivesWith;
  bool managerRuns;
  int result;
};

class RunOutcomeTest : public RunTest,
                       public testing::WithParamInterface<Outcome> {};

// Whatever became of the configuration manager, the device is restored.
TEST_P(RunOutcomeTest, ClosingRunsAndDecidesWithTheManager) {
  const Outcome& o = GetParam();
  device().processStarts = o.processStarts;
  device().processExitCode = o.exitCode;
  device().Script(o.connectResults, {});
  device().stopArrivesWith = o.stopArrivesWith;

  EXPECT_EQ(MainWithReboot(), o.result);

  const std::vector<std::string> steps = device().Steps();
  EXPECT_EQ(std::find(steps.begin(), steps.end(), "wait") != steps.end(),
            o.managerRuns);
  const std::vector<std::string> requests = device().Requests();
  const bool closingSent =
      !requests.empty() && requests.back() == requests::kReboot;
  EXPECT_EQ(closingSent, o.connectResults.size() < 2);
  const std::string err = console.Err();
  EXPECT_EQ(err.size() >= kFailureSentence.size() &&
                err.compare(err.size() - kFailureSentence.size(),
                            kFailureSentence.size(), kFailureSentence) == 0,
            o.result != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunOutcomeTest,
    testing::Values(
        Outcome{"ExitCode0", true, 0, {}, "", true, 0},
        Outcome{"ExitCode3", true, 3, {}, "", true, -1},
        Outcome{"TopBitSet", true, 0x80000000U, {}, "", true, -1},
        Outcome{"CannotStart", false, 0, {}, "", false, -1},
        Outcome{"ClosingCannotConnect", true, 0, {0, -1}, "", true, -1},
        // Asked to stop once the device was changed: the preparation goes
        // on, the manager is not started, and the device is restored.
        Outcome{"StopWhilePreparing", true, 0, {}, kServiceOn, false, -1},
        // Asked to stop while restoring: the restore goes on to the end.
        Outcome{
            "StopWhileRestoring", true, 0, {}, kStopForwardingRcl, true, -1}),
    CaseName());

// Memory that runs out as the manager is started is a failed start: the
// device has been prepared and is restored all the same.
TEST_F(RunTest, ExceptionInTheLaunchStillRestoresTheDevice) {
  device().processStartThrows = true;

  EXPECT_EQ(MainWithReboot(), -1);

  EXPECT_EQ(console.Err(), kFailureSentence);
  const std::vector<std::string> requests = device().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), kReboot);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
}

// Stop requests are held from the first request on, and not before: a
// device that cannot be reached, or is slow to answer the connection, can
// still be left at once.
TEST_F(RunTest, StopRequestsAreHeldFromTheFirstRequestOn) {
  EXPECT_EQ(MainWithReboot(), 0);

  const std::vector<std::string>& trace = device().trace;
  ASSERT_GE(device().heldFromTraceIndex, 0);
  const auto heldFrom = trace.begin() + device().heldFromTraceIndex;
  EXPECT_NE(std::find(trace.begin(), heldFrom, "connect"), heldFrom);
  ASSERT_NE(heldFrom, trace.end());
  EXPECT_EQ(*heldFrom, "send " + kRclTo38400);
}

// From the first request until the restore has ended, the restore that
// another process would have to take over is kept as it stands: the one
// after a passed first test, until that test has been rejected; none after.
TEST_F(RunTest, RestoreOrderIsKeptUntilTheRestoreHasEnded) {
  EXPECT_EQ(MainWithReboot(), 0);
  EXPECT_EQ(device().restoreOrders,
            (std::vector<std::wstring>{L"Y1DEVICE", L""}));
}

// The order goes as soon as the restore's last request has been sent, and
// before its reply is awaited: a copy that took over then would restore
// the device twice, and reboot it twice.
TEST_F(RunTest, RestoreOrderEndsWithTheSendOfTheLastRequest) {
  for (const bool reboot : {true, false}) {
    SCOPED_TRACE(reboot ? "with reboot" : "without reboot");
    fake::Reset();
    EXPECT_EQ(Main({L"/ip", L"device", L"/reboot", reboot ? L"y" : L"n",
                    PlatformManagerPath().typed.c_str()}),
              0);
    const std::vector<std::wstring>& orders = device().restoreOrders;
    ASSERT_EQ(orders.size(), 2U);
    ASSERT_EQ(orders.back(), L"");
    const std::vector<std::string>& trace = device().trace;
    const std::size_t clearedAt = device().restoreOrderTraceLengths.back();
    ASSERT_GT(clearedAt, 0U);
    ASSERT_LT(clearedAt, trace.size());
    EXPECT_EQ(trace[clearedAt - 1],
              "send " + (reboot ? kReboot : kRadioPortTo115200));
    EXPECT_EQ(trace[clearedAt], "pause 1000");
  }
}

TEST_F(RunTest, RejectedFirstTestChangesTheRestoreOrder) {
  device().Answer(kTestConnection, fake::Code(1));
  EXPECT_EQ(MainWithReboot(), 0);
  EXPECT_EQ(device().restoreOrders,
            (std::vector<std::wstring>{L"Y1DEVICE", L"Y0DEVICE", L""}));
}

TEST_F(RunTest, FailedPreparationLeavesNoRestoreOrder) {
  device().Answer(kRclTo38400, fake::Code(5));
  EXPECT_EQ(MainWithReboot(), -1);
  ASSERT_FALSE(device().restoreOrders.empty());
  EXPECT_EQ(device().restoreOrders.back(), L"");
}

struct FailedPreparationCase {
  const char* name;
  // A stop request held from this request on; none when empty.
  std::string stopArrivesWith;
  fake::Answers answers;
  // What the device gets, in order.
  std::vector<std::string> requests;
};

const std::vector<std::string> kRestoreAfterAPassedTest = {
    kStopForwardingRcl, kStopForwardingRadio, kServiceOff,
    kRclTo115200,       kRadioPortTo115200,   kReboot};

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const FailedPreparationCase kFailedPreparations[] = {
    {"StopThenForwardingRefused",
     kServiceOn,
     {{kStartForwarding, fake::Code(4)}},
     Then({kRclTo38400, kRadioPortTo38400, kServiceOn, kTestConnection,
           kStartForwarding},
          kRestoreAfterAPassedTest)},
    // Before its first test the device needs the restore after a passed
    // one: SERVICE mode is on.
    {"StopThenAReplyLost",
     kRclTo38400,
     {{kServiceOn, fake::PeerCloses()}},
     Then({kRclTo38400, kRadioPortTo38400, kServiceOn},
          kRestoreAfterAPassedTest)},
    {"StopThenBothTestsRejected",
     kRclTo38400,
     {{kTestConnection, fake::Code(1)}, {kTestConnection, fake::Code(1)}},
     {kRclTo38400, kRadioPortTo38400, kServiceOn, kTestConnection,
      kRadioPortTo38400Flag0, kTestConnection, kStopForwardingRcl,
      kStopForwardingRadio, kRclTo115200, kRadioPortAndRadioTo115200, kReboot}},
    // Without a stop a failed preparation undoes nothing.
    {"ForwardingRefusedWithoutAStop",
     "",
     {{kStartForwarding, fake::Code(4)}},
     {kRclTo38400, kRadioPortTo38400, kServiceOn, kTestConnection,
      kStartForwarding}},
};

class FailedPreparationTest
    : public RunTest,
      public testing::WithParamInterface<FailedPreparationCase> {};

// Once asked to stop, a preparation that fails (a reply later than the
// bound counts as lost) is followed by the restore, on a connection of its
// own; the manager never starts, and the run fails.
TEST_P(FailedPreparationTest, RestoredOnlyAfterAStop) {
  const FailedPreparationCase& c = GetParam();
  device().Script({}, c.answers);
  device().stopArrivesWith = c.stopArrivesWith;

  EXPECT_EQ(MainWithReboot(), -1);

  EXPECT_EQ(device().Requests(), c.requests);
  EXPECT_TRUE(device().launches.empty());
  const std::vector<std::string> steps = device().Steps();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "connect"),
            c.stopArrivesWith.empty() ? 1 : 2);
  EXPECT_EQ(platform::SocketLibraryStartsHeld(), 0);
  const std::string err = console.Err();
  ASSERT_GE(err.size(), kFailureSentence.size());
  EXPECT_EQ(err.substr(err.size() - kFailureSentence.size()), kFailureSentence);
  ASSERT_FALSE(device().restoreOrders.empty());
  EXPECT_EQ(device().restoreOrders.back(), L"");
}

INSTANTIATE_TEST_SUITE_P(Table, FailedPreparationTest,
                         testing::ValuesIn(kFailedPreparations), CaseName());

struct HandOverCase {
  const char* name;
  const wchar_t* order;
  std::vector<std::string> requests;
};

const HandOverCase kHandOvers[] = {
    {"FirstTestPassedNoReboot",
     L"N1DEVICE",
     {kStopForwardingRcl, kStopForwardingRadio, kServiceOff, kRclTo115200,
      kRadioPortTo115200}},
    {"FirstTestFailedWithReboot",
     L"Y0DEVICE",
     {kStopForwardingRcl, kStopForwardingRadio, kRclTo115200,
      kRadioPortAndRadioTo115200, kReboot}},
    {"NotAnOrder", L"X1DEVICE", {}},
    {"NoAddress", L"N1", {}},
};

class HandOverTest : public RunTest,
                     public testing::WithParamInterface<HandOverCase> {};

// A copy that takes a restore over sends the restore alone, whatever its
// command line, and ends as the stopped run it finishes: -1 and the
// failure sentence. Text it did not make restores nothing.
TEST_P(HandOverTest, CopyRestoresAsOrderedAndFails) {
  const HandOverCase& c = GetParam();
  device().handedOverOrder = c.order;

  EXPECT_EQ(Main({}), -1);

  EXPECT_EQ(device().Requests(), c.requests);
  EXPECT_TRUE(device().launches.empty());
  const std::string err = console.Err();
  ASSERT_GE(err.size(), kFailureSentence.size());
  EXPECT_EQ(err.substr(err.size() - kFailureSentence.size()), kFailureSentence);
  if (!c.requests.empty()) {
    EXPECT_EQ(device().trace.front(), "resolve DEVICE:61969");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HandOverTest, testing::ValuesIn(kHandOvers),
                         CaseName());

}  // namespace
