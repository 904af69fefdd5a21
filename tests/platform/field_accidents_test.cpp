// The real binary in the ordinary accidents of the field: output that goes
// away, standard descriptors that were closed, a parent that ignores
// SIGCHLD, a hang-up or termination while the configuration manager runs,
// and a device whose reply would drive the terminal. In each, the device
// must get its whole restore and the exit code must tell the truth.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/loopback_device.h"
#include "tests/support/program_run.h"
#include "tests/support/requests.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kRunLimitMs = 60000;
using errors::kFailureSentence;

// Every request of a run that the device accepts, without /reboot.
std::vector<std::string> WholeRun() {
  using namespace requests;
  return {kRclTo38400,          kRadioPortTo38400, kServiceOn,
          kTestConnection,      kStartForwarding,  kStopForwardingRcl,
          kStopForwardingRadio, kServiceOff,       kRclTo115200,
          kRadioPortTo115200};
}

// A device on a loopback address of its own that records every byte it
// receives, request by request, and accepts each request with `reply`, or
// rejects the one named `rejected` with code 4. It serves both of a whole
// run's connections, or one for a run that ends while preparing.
class RecordingDevice {
 public:
  explicit RecordingDevice(const std::string& reply = "%R1P,0,0:0\r\n",
                           const std::string& rejected = "",
                           int connections = 2)
      : device(
            [this, reply, rejected](int peer) {
              for (std::string request = ReadRequest(peer); !request.empty();
                   request = ReadRequest(peer)) {
                const std::lock_guard<std::mutex> lock(guard);
                received.push_back(request);
                const bool reject =
                    request == rejected + "\n\r" && !rejected.empty();
                SendText(peer, reject ? "%R1P,0,0:4\r\n" : reply);
              }
            },
            connections) {}

  const std::string& Address() const { return device.Address(); }
  bool Listening() const { return device.Listening(); }

  // Each request as received, its LF CR removed; a request that lacks them
  // stays as it came, so a stray byte shows.
  std::vector<std::string> Requests() {
    const std::lock_guard<std::mutex> lock(guard);
    std::vector<std::string> requests;
    for (const std::string& request : received) {
      const bool framed = request.size() >= 2 &&
                          request.compare(request.size() - 2, 2, "\n\r") == 0;
      requests.push_back(framed ? request.substr(0, request.size() - 2)
                                : request);
    }
    return requests;
  }

 private:
  std::mutex guard;
  std::vector<std::string> received;
  LoopbackDevice device;
};

int OpenNull() { return open("/dev/null", O_RDWR | O_CLOEXEC); }

class FieldAccidentTest : public testing::Test {
 protected:
  FieldAccidentTest() {
    setenv("QUENNWICK_STAND_IN_SIGNALS", SignalsPath().c_str(), 1);
    setenv("QUENNWICK_STAND_IN_EXIT", "0", 1);
    unsetenv("QUENNWICK_STAND_IN_RECORD");
    unsetenv("QUENNWICK_STAND_IN_ACTION");
  }
  ~FieldAccidentTest() override {
    unsetenv("QUENNWICK_STAND_IN_SIGNALS");
    unsetenv("QUENNWICK_STAND_IN_ACTION");
  }

  std::string SignalsPath() const {
    return (scratch.Path() / "signals").string();
  }

  // What the stand-in manager wrote about its signals, line by line.
  std::vector<std::string> ManagerSignals() const {
    std::vector<std::string> lines;
    std::ifstream in(SignalsPath());
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // Waits, at most 10 s, until the manager says it is waiting for a stop.
  bool AwaitManagerWaiting() const {
    for (int waited = 0; waited < 10000; waited += 10) {
      const std::vector<std::string> lines = ManagerSignals();
      if (lines.size() >= 2 && lines[1] == "waiting") {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::vector<std::string> Arguments(const RecordingDevice& device) const {
    return {"/ip", device.Address(), "/reboot", "n", manager};
  }

  // Starts the tool against `device`, with the standard output and error
  // that `setup` leaves unset on /dev/null.
  pid_t StartTool(const RecordingDevice& device, ChildSetup setup) const {
    const int null = OpenNull();
    setup.outFd = setup.outFd < 0 ? null : setup.outFd;
    setup.errFd = setup.errFd < 0 ? null : setup.errFd;
    const pid_t tool = SpawnProgram(QUENNWICK_BINARY, Arguments(device), setup);
    close(null);
    return tool;
  }

  ScratchDir scratch;
  const std::string manager =
      scratch.Install(QUENNWICK_STAND_IN, "cfg/manager").string();
};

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

// What is left in a pipe whose writers have all gone.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  for (pollfd watch{fd, POLLIN, 0}; poll(&watch, 1, 10000) == 1;) {
    const ssize_t count = read(fd, chunk, sizeof(chunk));
    if (count <= 0) {
      break;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return text;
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

// `Quennwick ... | tee FILE`, then Ctrl+C while the manager runs: tee and
// the manager end, and the tool restores the device into a dead pipe.
TEST_F(FieldAccidentTest, InterruptedTeeDoesNotStopTheRestore) {
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  setenv("QUENNWICK_STAND_IN_ACTION", "await-stop", 1);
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
  for (const auto& [managerExit, toolExit] :
       std::vector<std::pair<std::string, int>>{{"3", 255}, {"0", 0}}) {
    SCOPED_TRACE(managerExit);
    RecordingDevice device;
    ASSERT_TRUE(device.Listening());
    setenv("QUENNWICK_STAND_IN_EXIT", managerExit.c_str(), 1);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    ChildSetup setup;
    setup.errFd = err[1];
    setup.ignored = {SIGCHLD};
    const pid_t tool = StartTool(device, setup);
    close(err[1]);
    ASSERT_GT(tool, 0);

    EXPECT_EQ(AwaitEnd(tool, kRunLimitMs).exitStatus, toolExit);
    const std::string errorText = ReadAll(err[0]);
    close(err[0]);
    EXPECT_EQ(errorText, toolExit == 0 ? "" : kFailureSentence);
    EXPECT_EQ(device.Requests(), WholeRun());
  }
}

struct StopCase {
  const char* name;
  int signal;
  bool toTheGroup;
  const char* managerGot;
};

const StopCase kStops[] = {
    {"HangUpToTheTool", SIGHUP, false, "got HUP"},
    {"TerminateToTheTool", SIGTERM, false, "got TERM"},
    {"HangUpToTheGroup", SIGHUP, true, "got HUP"},
};

class StopDuringTheWaitTest : public FieldAccidentTest,
                              public testing::WithParamInterface<StopCase> {};

// A closed terminal, a lost session or a service stop while the manager
// runs: the manager is told, the device is restored, and the run fails even
// though the manager ended with 0.
TEST_P(StopDuringTheWaitTest, ManagerIsToldAndTheDeviceRestored) {
  const StopCase& c = GetParam();
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  setenv("QUENNWICK_STAND_IN_ACTION", "await-stop", 1);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ChildSetup setup;
  setup.errFd = err[1];
  setup.processGroup = -1;
  const pid_t tool = StartTool(device, setup);
  close(err[1]);
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(AwaitManagerWaiting());

  ASSERT_EQ(c.toTheGroup ? killpg(tool, c.signal) : kill(tool, c.signal), 0);

  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);
  const std::string errorText = ReadAll(err[0]);
  close(err[0]);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exitStatus, 255);
  EXPECT_EQ(errorText, kFailureSentence);
  const std::vector<std::string> managerSignals = ManagerSignals();
  ASSERT_EQ(managerSignals.size(), 3U);
  EXPECT_EQ(managerSignals[2], c.managerGot);
  EXPECT_EQ(device.Requests(), WholeRun());
}

INSTANTIATE_TEST_SUITE_P(Table, StopDuringTheWaitTest,
                         testing::ValuesIn(kStops), CaseName());

// Under nohup a hang-up changes nothing, for the tool and for the manager;
// a later SIGTERM still ends the wait the usual way.
TEST_F(FieldAccidentTest, HangUpIgnoredAtStartStaysIgnored) {
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  setenv("QUENNWICK_STAND_IN_ACTION", "await-stop", 1);
  ChildSetup setup;
  setup.ignored = {SIGHUP};
  const pid_t tool = StartTool(device, setup);
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(AwaitManagerWaiting());

  ASSERT_EQ(kill(tool, SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ManagerSignals().size(), 2U) << "the hang-up reached the manager";
  ASSERT_EQ(kill(tool, SIGTERM), 0);

  const ProgramEnd end = AwaitEnd(tool, kRunLimitMs);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exitStatus, 255);
  const std::vector<std::string> managerSignals = ManagerSignals();
  ASSERT_EQ(managerSignals.size(), 3U);
  EXPECT_EQ(managerSignals[0].substr(0, 12), "HUP=ignored ");
  EXPECT_EQ(managerSignals[2], "got TERM");
  EXPECT_EQ(device.Requests(), WholeRun());
}

struct StartCase {
  const char* name;
  std::vector<int> ignoredAtStart;
  const char* managerStarts;
};

// The manager starts as the tool was started, none of the tool's own
// changes for the run included; SIGINT, SIGQUIT and SIGCHLD always at their
// defaults, and nothing blocked.
const StartCase kStarts[] = {
    {"NothingIgnored",
     {},
     "HUP=default INT=default QUIT=default TERM=default PIPE=default "
     "CHLD=default blocked="},
    {"EverythingIgnored",
     {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD},
     "HUP=ignored INT=default QUIT=default TERM=ignored PIPE=ignored "
     "CHLD=default blocked="},
};

class ManagerStartTest : public FieldAccidentTest,
                         public testing::WithParamInterface<StartCase> {};

TEST_P(ManagerStartTest, ManagerGetsTheToolsOwnStartingDispositions) {
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  ChildSetup setup;
  setup.ignored = GetParam().ignoredAtStart;
  const pid_t tool = StartTool(device, setup);
  ASSERT_GT(tool, 0);

  EXPECT_EQ(AwaitEnd(tool, kRunLimitMs).exitStatus, 0);
  EXPECT_EQ(ManagerSignals(),
            std::vector<std::string>{GetParam().managerStarts});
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
