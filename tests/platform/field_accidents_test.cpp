// The real binary in the ordinary accidents of the field: output that goes
// away, standard descriptors that were closed, a parent that ignores,
// blocks or leaves open what the manager should not get, and a device
// whose reply would drive the terminal. In each, the device must get its
// whole restore, or nothing, and the exit code must tell the truth. Stop
// requests have tests of their own (stop_requests_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/platform/field_run.h"
#include "tests/support/case_name.h"
#include "tests/support/requests.h"

namespace {

using errors::kFailureSentence;
using FieldAccidentTest = FieldRunTest;

// The terminal side of a pseudo-terminal, raw so that the terminal itself
// adds no CR to a line feed; -1 when it cannot be had.
int OpenRawScreen(const char* name) {
  const int screen = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (screen < 0) {
    return -1;
  }
  termios mode{};
  if (tcgetattr(screen, &mode) != 0) {
    close(screen);
    return -1;
  }
  cfmakeraw(&mode);
  if (tcsetattr(screen, TCSANOW, &mode) != 0) {
    close(screen);
    return -1;
  }
  return screen;
}

// `| head -n 1`: the reader goes after the first line, and every later line
// meets a closed pipe.
TEST_F(FieldAccidentTest, OutputPipeClosedEarlyDoesNotStopTheRun) {
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ChildSetup setup;
  setup.outFd = out[1];
  const pid_t tool = StartTool(device, setup);
  close(out[1]);
  ASSERT_GT(tool, 0);
  pollfd watch{out[0], POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 10000), 1);
  char firstLine[16] = {};
  EXPECT_GT(read(out[0], firstLine, sizeof(firstLine)), 0);
  close(out[0]);

  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);

  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(device.Requests(), WholeRun());
}

// `ulimit -f` and `> FILE`: the kernel answers the write that passes the
// limit with SIGXFSZ, as it answers one into a closed pipe with SIGPIPE.
// The limit is reached while preparing; the lines past it are lost, as on
// a full disk, and the run goes on to its end.
TEST_F(FieldAccidentTest, OutputFilePastItsSizeLimitDoesNotStopTheRun) {
  constexpr rlim_t kSizeLimit = 256;
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  const std::string transcript = (scratch.Path() / "run.txt").string();
  ChildSetup setup;
  setup.outFd =
      open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(setup.outFd, 0);
  setup.limits = {{RLIMIT_FSIZE, kSizeLimit}};
  // The manager inherits the limit: no record, whose paths could pass it.
  setup.environment = {"QUENNWICK_STAND_IN_RECORD="};
  const pid_t tool = StartTool(device, setup);
  close(setup.outFd);
  ASSERT_GT(tool, 0);

  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);

  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(device.Requests(), WholeRun());
  EXPECT_FALSE(ManagerSignals().empty()) << "the manager never ran";
  const std::string accepted = progress::AcceptedRun(false);
  ASSERT_GT(accepted.find(progress::kManagerNotes), kSizeLimit)
      << "the limit must be reached while preparing";
  EXPECT_EQ(ReadWholeFile(transcript), accepted.substr(0, kSizeLimit));
}

// `Quennwick ... | tee FILE`, then Ctrl+C while the manager runs: tee and
// the manager end, and the tool restores the device into a dead pipe.
TEST_F(FieldAccidentTest, InterruptedTeeDoesNotStopTheRestore) {
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  managerAction = "await-stop";
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ChildSetup toolSetup;
  toolSetup.outFd = out[1];
  toolSetup.processGroup = -1;
  const pid_t tool = StartTool(device, toolSetup);
  ASSERT_GT(tool, 0);
  const int null = OpenNull();
  ChildSetup teeSetup;
  teeSetup.inFd = out[0];
  teeSetup.outFd = null;
  teeSetup.processGroup = tool;
  const pid_t tee = SpawnProgram(
      "/usr/bin/tee", {(scratch.Path() / "run.txt").string()}, teeSetup);
  close(out[0]);
  close(out[1]);
  close(null);
  ASSERT_GT(tee, 0);
  ASSERT_TRUE(AwaitManagerWaiting());

  ASSERT_EQ(killpg(tool, SIGINT), 0);

  EXPECT_EQ(AwaitEnd(tee, kRunLimitMs).signal, SIGINT);
  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);
  EXPECT_EQ(end.signal, 0);
  // The manager died of the interrupt, so the run failed.
  EXPECT_EQ(end.exitStatus, 255);
  EXPECT_EQ(device.Requests(), WholeRun());
}

// Started with one standard descriptor closed, the tool must not let a
// socket take its place: the device would get progress, echo and error
// lines. The radio port's rejection puts an error line on standard error
// while the connection is open.
TEST_F(FieldAccidentTest, ClosedStandardDescriptorsNeverReachTheDevice) {
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    RecordingDevice device("%R1P,0,0:0\r\n", requests::kRadioPortTo38400, 1);
    ASSERT_TRUE(device.Listening());
    ChildSetup setup;
    setup.closed = {closed};
    const pid_t tool = StartTool(device, setup);
    ASSERT_GT(tool, 0);

    EXPECT_EQ(AwaitEnd(tool, kRunLimitMs).exitStatus, 255);
    EXPECT_EQ(device.Requests(),
              (std::vector<std::string>{requests::kRclTo38400,
                                        requests::kRadioPortTo38400}));
  }
}

// Some supervisors and runtimes start their children with SIGCHLD ignored,
// which makes a POSIX child's exit code vanish unless the tool undoes it.
TEST_F(FieldAccidentTest, ParentIgnoringChildSignalsStillGetsTheManagersCode) {
  struct Case {
    std::string managerExit;
    int toolExit = 0;
    RecordingDevice device;
    ProgramEnd end;
    std::string errorText;
  };
  Case cases[2];
  cases[0].managerExit = "3";
  cases[0].toolExit = 255;
  cases[1].managerExit = "0";
  cases[1].toolExit = 0;
  // Side by side: each is a whole run of some 10 s.
  std::vector<std::thread> runs;
  for (Case& c : cases) {
    int err[2];
    // No ASSERT once a run's thread is going: each failure still joins.
    if (!c.device.Listening() || pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no device or no pipe for " << c.managerExit;
      continue;
    }
    ChildSetup setup;
    setup.errFd = err[1];
    setup.ignored = {SIGCHLD};
    setup.environment = {"QUENNWICK_STAND_IN_EXIT=" + c.managerExit};
    const pid_t tool = StartTool(c.device, setup);
    close(err[1]);
    if (tool <= 0) {
      ADD_FAILURE() << "the tool did not start";
      close(err[0]);
      continue;
    }
    runs.emplace_back([&c, tool, readEnd = err[0]] {
      c.end = AwaitEnd(tool, kRunLimitMs);
      c.errorText = ReadAll(readEnd);
      close(readEnd);
    });
  }
  for (std::thread& run : runs) {
    run.join();
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.managerExit);
    EXPECT_EQ(c.end.exitStatus, c.toolExit);
    EXPECT_EQ(c.errorText, c.toolExit == 0 ? "" : kFailureSentence);
    EXPECT_EQ(c.device.Requests(), WholeRun());
  }
}

// In a chroot or a container without /dev/null, a closed descriptor
// cannot be filled: the tool must end before it connects, rather than let
// its first socket take the descriptor's place.
TEST_F(FieldAccidentTest, ClosedDescriptorWithoutDevNullEndsTheRunAtOnce) {
  for (const int closed : {1, 2}) {
    SCOPED_TRACE(closed);
    RecordingDevice device("%R1P,0,0:0\r\n", "", 1);
    ASSERT_TRUE(device.Listening());
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    ChildSetup setup;
    setup.closed = {closed};
    setup.withoutDevNull = true;
    setup.errFd = err[1];
    const pid_t tool = StartTool(device, setup);
    close(err[1]);
    ASSERT_GT(tool, 0);

    const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);
    const std::string errorText = ReadAll(err[0]);
    close(err[0]);
    if (end.exitStatus == 125) {
      GTEST_SKIP() << "this system gives no mount namespace to hide /dev in";
    }
    EXPECT_EQ(end.exitStatus, 255);
    EXPECT_EQ(errorText, closed == 2
                             ? ""
                             : "Could not open /dev/null in place of a closed "
                               "standard descriptor.\n");
    EXPECT_TRUE(device.Requests().empty());
  }
}

struct StartCase {
  const char* name;
  std::vector<int> ignoredAtStart;
  std::vector<int> blockedAtStart;
  std::vector<int> pendingAtStart;
  std::vector<int> openAtStart;
  const char* managerStarts;
};

// The manager starts as the tool's own parent would start it, as system()
// does: with the dispositions and the mask the tool was started with, none
// of the tool's own changes for the run among them, SIGCHLD at its
// default, and no descriptor beyond the standard three.
const StartCase kStarts[] = {
    {"NothingChanged",
     {},
     {},
     {},
     {},
     "HUP=default INT=default QUIT=default TERM=default PIPE=default "
     "TTOU=default XFSZ=default CHLD=default blocked="},
    {"EverythingIgnored",
     {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTTOU, SIGXFSZ, SIGCHLD},
     {},
     {},
     {},
     "HUP=ignored INT=ignored QUIT=ignored TERM=ignored PIPE=ignored "
     "TTOU=ignored XFSZ=ignored CHLD=default blocked="},
    {"StopsAndInterruptBlocked",
     {},
     {SIGHUP, SIGINT, SIGTERM},
     {},
     {},
     "HUP=default INT=default QUIT=default TERM=default PIPE=default "
     "TTOU=default XFSZ=default CHLD=default blocked=HUP,INT,TERM"},
    // A hang-up that the parent held back before the tool started came
    // before any request: it is no stop request of this run.
    {"HangUpPendingAndBlockedAtStart",
     {},
     {SIGHUP},
     {SIGHUP},
     {},
     "HUP=default INT=default QUIT=default TERM=default PIPE=default "
     "TTOU=default XFSZ=default CHLD=default blocked=HUP"},
    {"DescriptorsLeftOpenByAWrapper",
     {},
     {},
     {},
     {7, 8},
     "HUP=default INT=default QUIT=default TERM=default PIPE=default "
     "TTOU=default XFSZ=default CHLD=default blocked="},
};

class ManagerStartTest : public FieldAccidentTest,
                         public testing::WithParamInterface<StartCase> {};

TEST_P(ManagerStartTest, ManagerStartsAsTheToolWasStarted) {
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  ChildSetup setup;
  setup.ignored = GetParam().ignoredAtStart;
  setup.blocked = GetParam().blockedAtStart;
  setup.pending = GetParam().pendingAtStart;
  setup.extraOpen = GetParam().openAtStart;
  const pid_t tool = StartTool(device, setup);
  ASSERT_GT(tool, 0);

  EXPECT_EQ(AwaitEnd(tool, kRunLimitMs).exitStatus, 0);
  EXPECT_EQ(ManagerSignals(),
            std::vector<std::string>{GetParam().managerStarts});
  const std::vector<std::string> record = ManagerRecord();
  ASSERT_GE(record.size(), 3U);
  EXPECT_EQ(record[2], "0") << "descriptors inherited beyond 0 to 2";
}

INSTANTIATE_TEST_SUITE_P(Table, ManagerStartTest, testing::ValuesIn(kStarts),
                         CaseName());

// On a terminal, a reply that would retitle the window, ring the bell, hide
// what follows and print an acceptance over its refusal shows as text.
TEST_F(FieldAccidentTest, TerminalNeverGetsTheDevicesControlBytes) {
  RecordingDevice device("\x1b]0;owned\x07%R1P,0,0:9\r%R1P,0,0:0\x1b[8m\r\n",
                         "", 1);
  ASSERT_TRUE(device.Listening());
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int screen = OpenRawScreen(ptsname(terminal));
  ASSERT_GE(screen, 0);
  ChildSetup setup;
  setup.outFd = screen;
  const pid_t tool = StartTool(device, setup);
  close(screen);
  ASSERT_GT(tool, 0);

  std::string shown;
  for (int waited = 0; waited < kRunLimitMs; waited += 100) {
    pollfd watch{terminal, POLLIN, 0};
    if (poll(&watch, 1, 100) == 1) {
      char chunk[4096];
      const ssize_t count = read(terminal, chunk, sizeof(chunk));
      if (count <= 0) {
        break;  // every writer has gone
      }
      shown.append(chunk, static_cast<std::size_t>(count));
    }
  }
  close(terminal);

  // The refusal of the first request ends the run.
  EXPECT_EQ(AwaitEnd(tool, kRunLimitMs).exitStatus, 255);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
  for (std::size_t at = shown.find('\r'); at != std::string::npos;
       at = shown.find('\r', at + 1)) {
    const bool lineEnd = (at + 1 < shown.size() && shown[at + 1] == '\n') ||
                         (at > 0 && shown[at - 1] == '\n');
    EXPECT_TRUE(lineEnd) << "lone CR at " << at;
  }
  EXPECT_NE(shown.find("<<< \\x1B]0;owned\\x07%R1P,0,0:9\\x0D%R1P,0,0:0"),
            std::string::npos)
      << shown;
}

}  // namespace
