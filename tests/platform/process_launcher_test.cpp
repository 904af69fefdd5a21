// The launcher with real child processes: the stand-in configuration
// manager, copied into scratch directories.
#include "launcher/process_launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/wide_text.h"
#include "tests/support/scratch_dir.h"

namespace {

std::wstring Wide(const std::filesystem::path& path) {
  return platform::WideFromBytes(path.string());
}

class ProcessLauncherTest : public testing::Test {
 protected:
  ProcessLauncherTest() {
    setenv("QUENNWICK_STAND_IN_RECORD", RecordPath().c_str(), 1);
    unsetenv("QUENNWICK_STAND_IN_EXIT");
    unsetenv("QUENNWICK_STAND_IN_ACTION");
  }

  std::string RecordPath() const {
    return (scratch.Path() / "record").string();
  }

  // The stand-in's working directory and argument count, as it wrote them.
  std::string Record() const {
    std::ifstream in(RecordPath());
    std::string directory;
    std::string argc;
    std::getline(in, directory);
    std::getline(in, argc);
    return directory + "|" + argc;
  }

  std::filesystem::path Install(const std::string& relative) const {
    return scratch.Install(QUENNWICK_STAND_IN, relative);
  }

  ScratchDir scratch;
};

// Blanks and bytes that are not UTF-8 must name the same file in the end.
TEST_F(ProcessLauncherTest, StartsInTheDirectoryThatHoldsIt) {
  const auto manager = Install("config d\xe9r/manager with blanks");

  ProcessLauncherC launcher(Wide(manager));

  EXPECT_EQ(launcher.workingDirectory, Wide(manager.parent_path()));
  EXPECT_EQ(launcher.Launch(), 0);
  EXPECT_EQ(Record(), manager.parent_path().string() + "|1");
}

TEST_F(ProcessLauncherTest, RelativePathIsTakenFromTheToolsDirectory) {
  Install("cfg/sub/manager");
  char previous[4096] = {};
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(scratch.Path().c_str()), 0);

  const int result = ProcessLauncherC(L"cfg/sub/manager").Launch();

  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(result, 0);
  const std::string directory = (scratch.Path() / "cfg/sub").string();
  EXPECT_EQ(Record(), directory + "|1");
  // Its argv[0] and PWD, as a shell in its own directory would give them.
  std::ifstream in(RecordPath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[4], directory + "/manager");
  EXPECT_EQ(lines[5], directory);
}

TEST_F(ProcessLauncherTest, BareFileNameIsRefused) {
  Install("manager");
  char previous[4096] = {};
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(scratch.Path().c_str()), 0);

  ProcessLauncherC launcher(L"manager");
  const int result = launcher.Launch();

  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(launcher.workingDirectory, L"");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Record(), "|");
}

TEST_F(ProcessLauncherTest, MissingExecutableIsRefused) {
  EXPECT_EQ(ProcessLauncherC(Wide(scratch.Path() / "nothing here")).Launch(),
            -1);
}

TEST_F(ProcessLauncherTest, ExitCodeIsReturnedUnchanged) {
  const auto manager = Install("cfg/manager");
  for (const char* code : {"0", "3"}) {
    SCOPED_TRACE(code);
    setenv("QUENNWICK_STAND_IN_EXIT", code, 1);
    EXPECT_EQ(ProcessLauncherC(Wide(manager)).Launch(), std::atoi(code));
  }
}

TEST_F(ProcessLauncherTest, ChildKilledBySignalIsAFailure) {
  setenv("QUENNWICK_STAND_IN_ACTION", "terminate-self", 1);
  EXPECT_EQ(ProcessLauncherC(Wide(Install("cfg/manager"))).Launch(),
            128 + SIGTERM);
}

// Ctrl+C reaches the tool and the configuration manager alike. The tool
// must live on to restore the device, with its own handling as before,
// and the run counts as interrupted whatever the manager's exit code.
TEST_F(ProcessLauncherTest, InterruptDuringTheWaitIsSurvivedAndAFailure) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
  const auto manager = Install("cfg/manager");
  setenv("QUENNWICK_STAND_IN_ACTION", "interrupt-parent", 1);
  setenv("QUENNWICK_STAND_IN_EXIT", "0", 1);

  EXPECT_EQ(ProcessLauncherC(Wide(manager)).Launch(), -1);

  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGINT), 0) << "left for later";
}

}  // namespace
