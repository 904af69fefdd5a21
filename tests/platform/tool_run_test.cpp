// The real Quennwick binary against a small device on loopback, with the
// stand-in configuration manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_device.h"
#include "tests/support/program_run.h"
#include "tests/support/refusing_address.h"
#include "tests/support/requests.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(ToolRun, WholeJobAgainstAnAcceptingDevice) {
  std::mutex guard;
  std::vector<std::string> received;
  LoopbackDevice device(
      [&](int peer) {
        for (std::string request = ReadRequest(peer); !request.empty();
             request = ReadRequest(peer)) {
          const std::lock_guard<std::mutex> lock(guard);
          received.push_back(request.substr(0, request.size() - 2));
          SendText(peer, "%R1P,0,0:0\r\n");
        }
      },
      2);
  ASSERT_TRUE(device.Listening());
  ScratchDir scratch;
  const auto manager =
      scratch.Install(QUENNWICK_STAND_IN, "Cfg d\xe9r/Manager");
  const std::string record = (scratch.Path() / "record").string();
  setenv("QUENNWICK_STAND_IN_RECORD", record.c_str(), 1);

  const ProgramResult run = RunProgram(
      QUENNWICK_BINARY,
      {"/IP", device.Address(), "/reboot", "n", "/device", "oem20", manager});

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, progress::AcceptedRun(false));
  std::ifstream in(record);
  std::string directory;
  std::getline(in, directory);
  EXPECT_EQ(directory, manager.parent_path().string());
  const std::lock_guard<std::mutex> lock(guard);
  EXPECT_EQ(received.size(), 10U);
}

// The tool's command line is fixed: the words other programs take for help
// and version are unusable command lines like any other.
TEST(ToolRun, UnusableCommandLineExitsWith255) {
  for (const char* word : {"/ip", "/?", "--help", "--version"}) {
    SCOPED_TRACE(word);
    const ProgramResult run = RunProgram(QUENNWICK_BINARY, {word});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "\nUsage: Quennwick [/force] [/device (OEM20|OEM22)]/ip "
              "<ip-address> /reboot y|n <path to configuration executable>\n");
  }
}

TEST(ToolRun, NoDeviceGivesTheConnectLineAndTheFailureSentence) {
  const RefusingAddress nobody;
  ASSERT_TRUE(nobody.Held());
  const ProgramResult run = RunProgram(
      QUENNWICK_BINARY, {"/ip", nobody.Address(), "/reboot", "y", "/bin/true"});
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, errors::kNoConnection + "\n" + errors::kFailureSentence);
}

}  // namespace
