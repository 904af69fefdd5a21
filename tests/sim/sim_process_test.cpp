// The simulator binary itself: its command line, listening, and how it
// serves and ends. The end-to-end suite drives it with the real tool; these
// tests use a small client, against simulators on addresses picked when they
// start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/background_program.h"
#include "tests/support/file_text.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulator_process.h"

namespace {

// A client connection to ADDRESS:61969; -1 when it cannot connect.
int ConnectTo(const std::string& address) {
  sockaddr_in where = {};
  where.sin_family = AF_INET;
  where.sin_port = htons(61969);
  inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(peer, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) !=
      0) {
    close(peer);
    return -1;
  }
  return peer;
}

// What arrives within `waitMs`, or until the peer closes; `failure` gets
// the errno of a failed receive.
std::string Receive(int peer, int waitMs, int* failure = nullptr) {
  std::string bytes;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watch = {peer, POLLIN, 0};
    if (poll(&watch, 1, 50) <= 0) {
      continue;
    }
    char chunk[2048];
    const ssize_t count = recv(peer, chunk, sizeof(chunk), 0);
    if (count <= 0) {
      if (count < 0 && failure != nullptr) {
        *failure = errno;
      }
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  return bytes;
}

void Send(int peer, const std::string& bytes) {
  ASSERT_EQ(send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

TEST(SimProcess, BadFlagGivesUsageAndStatus2) {
  const ProgramResult run = RunProgram(QUENNWICK_SIM, {"--bogus"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("quennwick-sim: unknown flag: --bogus\nusage: ", 0),
            0U)
      << run.err;
}

TEST(SimProcess, HelpAndVersionGoToStandardOutputWithStatus0) {
  const ProgramResult help = RunProgram(QUENNWICK_SIM, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("usage: quennwick-sim [--help] [--version]\n", 0),
            0U)
      << help.out;
  EXPECT_NE(help.out.find("[--left-prepared]"), std::string::npos);
  EXPECT_NE(help.out.find("man quennwick-sim\n"), std::string::npos);
  const ProgramResult version = RunProgram(QUENNWICK_SIM, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "quennwick-sim " QUENNWICK_VERSION "\n");
  EXPECT_EQ(help.err + version.err, "");
}

// Every input that cannot be used gets one line saying why and a status,
// never an abort: a bad address, replay files that are missing, are no
// file, never end, hold no output or have CR LF line ends, empty file
// names, a log that takes no bytes, and fault values out of range.
TEST(SimProcess, UnusableInputGetsAMessageAndAStatus) {
  ScratchDir scratch;
  const std::string empty = (scratch.Path() / "empty").string();
  std::ofstream(empty).put('\n');
  // A saved run as a Windows editor saves it.
  const std::string crlf = (scratch.Path() / "crlf").string();
  std::ofstream(crlf, std::ios::binary)
      << "Setting baud rate for RCL port to 38400...\r\n"
         ">>> %R1Q,30169:0,8,1\r\n\r\r\n<<< %R1P,0,0:0\r\r\n\r\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {{"--address", "localhost"},
       1,
       "quennwick-sim: not an IPv4 address: localhost\n"},
      {{"--replay", "/nonexistent/recording"},
       1,
       "quennwick-sim: cannot read the replay file /nonexistent/recording\n"},
      {{"--replay", scratch.Path().string()},
       1,
       "quennwick-sim: cannot read the replay file " + scratch.Path().string() +
           "\n"},
      {{"--replay", "/dev/zero"},
       1,
       "quennwick-sim: the replay file /dev/zero is larger than 1 MiB, "
       "which no Quennwick output is\n"},
      {{"--replay", empty},
       1,
       "quennwick-sim: no Quennwick output to replay in " + empty + "\n"},
      {{"--replay", crlf},
       1,
       "quennwick-sim: " + crlf +
           " has CR LF line ends, as an editor may save it; replay needs the "
           "output as Quennwick wrote it\n"},
      {{"--replay", ""}, 2, "quennwick-sim: --replay needs a file name\n"},
      {{"--log", ""}, 2, "quennwick-sim: --log needs a file name\n"},
      {{"--log", "/dev/full"},
       1,
       "quennwick-sim: cannot write the log /dev/full\n"},
      {{"--fault", "30166=oversize:99999999999"},
       2,
       "quennwick-sim: bad --fault value: 30166=oversize:99999999999\n"},
      {{"--fault", "30166=split:0:5"},
       2,
       "quennwick-sim: bad --fault value: 30166=split:0:5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ProgramResult run = RunProgram(QUENNWICK_SIM, c.arguments);
    EXPECT_FALSE(run.killedBySignal);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
  }
}

TEST(SimProcess, AddressInUseGivesStatus1AndSaysSo) {
  SimulatorProcess first(QUENNWICK_SIM, {});
  ASSERT_TRUE(first.Listening());
  const ProgramResult second =
      RunProgram(QUENNWICK_SIM, {"--address", first.Address()});
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "quennwick-sim: cannot listen on " + first.Address() +
                            ":61969: Address already in use\n");
  EXPECT_EQ(first.Program().Stop(SIGTERM), 0);
}

TEST(SimProcess, EitherStopSignalEndsItWithStatus0) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    SimulatorProcess simulator(QUENNWICK_SIM, {});
    ASSERT_TRUE(simulator.Listening());
    BackgroundProgram& device = simulator.Program();
    const int peer = ConnectTo(simulator.Address());
    ASSERT_GE(peer, 0);
    Send(peer, "%R1Q,112:2\n\r");
    EXPECT_EQ(Receive(peer, 300), "%R1P,0,0:0\r\n");
    // Stops while a connection is open, and says how the device was left.
    EXPECT_EQ(device.Stop(signal), 0);
    EXPECT_NE(device.Output().find(
                  "quennwick-sim: device after connection 1: rcl=115200 "
                  "radio-port=115200 radio=115200 model=none service=off "
                  "forwarding=off reboots=1\n"),
              std::string::npos)
        << device.Output();
    close(peer);
  }
}

TEST(SimProcess, ServesConnectionsInTurnAndLogsThem) {
  const ScratchDir scratch;
  const std::string log = (scratch.Path() / "log").string();
  SimulatorProcess simulator(
      QUENNWICK_SIM,
      {"--connections", "2", "--log", log, "--fault", "30173#1=reset",
       "--fault", "%R1Q,30164:0,1=split:4:400"});
  ASSERT_TRUE(simulator.Listening());
  BackgroundProgram& device = simulator.Program();

  const int first = ConnectTo(simulator.Address());
  ASSERT_GE(first, 0);
  // Two requests in one segment, the second with a bad field, then one
  // that is reset.
  Send(first, "%R1Q,30169:0,8,1\n\r%R1Q,30169:0,7,1\n\r");
  EXPECT_EQ(Receive(first, 300), "%R1P,0,0:0\r\n%R1P,0,0:3\r\n");
  Send(first, "%R1Q,30173:1,1\n\r");
  int failure = 0;
  EXPECT_EQ(Receive(first, 1000, &failure), "");
  EXPECT_EQ(failure, ECONNRESET);
  close(first);

  const int second = ConnectTo(simulator.Address());
  ASSERT_GE(second, 0);
  Send(second, "%R1Q,30164:0,1\n\r");
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(Receive(second, 300), "%R1P");
  EXPECT_EQ(Receive(second, 1500), ",0,0:0\r\n");
  EXPECT_GE(std::chrono::steady_clock::now() - sent,
            std::chrono::milliseconds(1200));
  close(second);

  EXPECT_EQ(device.Stop(0), 0);  // ends by itself after two connections
  std::string events;
  for (const std::string& line :
       {"listening " + simulator.Address() + ":61969",
        std::string("start rcl=115200 radio-port=115200 radio=115200 "
                    "model=none service=off forwarding=off reboots=0"),
        std::string("connected 1"), std::string("request %R1Q,30169:0,8,1"),
        std::string("request %R1Q,30169:0,7,1"),
        std::string("request %R1Q,30173:1,1"),
        std::string("disconnected 1 reset"),
        std::string("state rcl=38400 radio-port=115200 radio=115200 "
                    "model=none service=on forwarding=off reboots=0"),
        std::string("connected 2"), std::string("request %R1Q,30164:0,1"),
        std::string("disconnected 2 by-peer")}) {
    events += line + "\n";
  }
  // Each log line without its time stamp.
  std::string logged;
  std::istringstream lines(ReadWholeFile(log));
  for (std::string line; std::getline(lines, line);) {
    logged += line.substr(line.find(' ') + 1) + "\n";
  }
  EXPECT_EQ(logged.substr(0, events.size()), events);
}

}  // namespace
