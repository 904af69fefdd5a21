// A device that goes silent after a stop request, against the real binary.
// Once asked to stop, the tool waits at most 10 s more for the device;
// without a stop request a slow device is waited for as long as it takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/field_run.h"
#include "tests/support/case_name.h"
#include "tests/support/requests.h"

namespace {

using errors::kFailureSentence;

enum class Reached {
  kUpToTheRequest,
  kUpToTheRequestThenTheRestore,
  kWholeRun
};

struct SilenceCase {
  const char* name;
  // Sent to the tool as the device gets `atRequest`; 0: none.
  int signal;
  std::string atRequest;
  // The device then says nothing for this long before it answers.
  int silentMs;
  // How the tool ends: by this signal, or (0) with this exit status.
  int endSignal;
  int exitStatus;
  // Written to standard error.
  std::string errorText;
  // From `atRequest` to the tool's end.
  int atLeastMs;
  int atMostMs;
  // What the device got: every request up to `atRequest`, those and then
  // the restore, or the whole run.
  Reached reached;
  // The connections the device serves, one after another.
  int connections;
};

// Once asked to stop, the tool no longer waits for a device without limit:
// a silent one is given up 10 s after the request, as a lost connection.
// A preparation cut short so is followed by the restore, on a connection
// of its own, which waits 10 s more for a reply and stops at the first one
// lost. Without a stop request a slow device is waited for; SIGQUIT stays
// the way out at once.
const SilenceCase kSilences[] = {
    {"TerminationThenSilenceWhileRestoring", SIGTERM, requests::kServiceOff,
     600000, 0, 255, "A communication exception occurred.\n" + kFailureSentence,
     9500, 12000, Reached::kUpToTheRequest, 2},
    // The device serves nothing after its silence, so the restore's first
    // request goes unanswered too.
    {"HangUpThenSilenceWhilePreparing", SIGHUP, requests::kServiceOn, 600000, 0,
     255, "A communication exception occurred.\n" + kFailureSentence, 20000,
     24000, Reached::kUpToTheRequest, 1},
    {"HangUpThenAReplyPastTheBoundWhilePreparing", SIGHUP, requests::kServiceOn,
     12000, 0, 255, kFailureSentence, 15000, 22000,
     Reached::kUpToTheRequestThenTheRestore, 2},
    {"QuitWhileRestoringEndsAtOnce", SIGQUIT, requests::kStopForwardingRadio, 0,
     SIGQUIT, 0, "", 0, 1500, Reached::kUpToTheRequest, 2},
    {"ReplyAfter12SecondsWithoutAStop", 0, requests::kServiceOff, 12000, 0, 0,
     "", 12000, 60000, Reached::kWholeRun, 2},
};

class SilentDeviceTest : public FieldRunTest,
                         public testing::WithParamInterface<SilenceCase> {};

TEST_P(SilentDeviceTest, StopBoundsTheWaitForTheDevice) {
  using Clock = std::chrono::steady_clock;
  const SilenceCase& c = GetParam();
  // SIGQUIT would leave a core file behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::atomic<pid_t> tool{0};
  std::atomic<bool> ended{false};
  std::atomic<Clock::rep> reachedAt{0};
  RecordingDevice device(
      "%R1P,0,0:0\r\n", "", c.connections, [&](const std::string& request) {
        if (request != c.atRequest) {
          return;
        }
        for (int waited = 0; tool == 0 && waited < 1000; ++waited) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reachedAt = Clock::now().time_since_epoch().count();
        // Never to pid 0: CTest's other tests share this one's group.
        if (c.signal != 0 && tool > 0) {
          kill(tool, c.signal);
        }
        for (int waited = 0; !ended && waited < c.silentMs; waited += 10) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
  ASSERT_TRUE(device.Listening());
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ChildSetup setup;
  setup.errFd = err[1];
  setup.processGroup = -1;
  tool = StartTool(device, setup);
  close(err[1]);
  ASSERT_GT(tool, 0);

  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);
  const Clock::time_point endedAt = Clock::now();
  ended = true;
  const std::string errorText = ReadAll(err[0]);
  close(err[0]);
  ASSERT_NE(reachedAt, 0) << "the device never got " << c.atRequest;
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          endedAt - Clock::time_point(Clock::duration(reachedAt.load())))
          .count();
  EXPECT_GE(tookMs, c.atLeastMs);
  EXPECT_LE(tookMs, c.atMostMs);
  EXPECT_EQ(end.signal, c.endSignal);
  if (c.endSignal == 0) {
    EXPECT_EQ(end.exitStatus, c.exitStatus);
  }
  EXPECT_EQ(errorText, c.errorText);
  const std::vector<std::string> whole = WholeRun();
  std::vector<std::string> expected = whole;
  if (c.reached != Reached::kWholeRun) {
    expected.erase(std::find(expected.begin(), expected.end(), c.atRequest) + 1,
                   expected.end());
  }
  if (c.reached == Reached::kUpToTheRequestThenTheRestore) {
    expected.insert(
        expected.end(),
        std::find(whole.begin(), whole.end(), requests::kStopForwardingRcl),
        whole.end());
  }
  EXPECT_EQ(device.Requests(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SilentDeviceTest, testing::ValuesIn(kSilences),
                         CaseName());

}  // namespace
