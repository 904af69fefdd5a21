#include "tests/e2e/scenario_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/file_text.h"

namespace {

// A run that showed what its file expects leaves the file as it is, byte
// for byte: the write-back's reader and writer agree on every scenario.
TEST(ScenarioFile, WritingBackWhatWasExpectedChangesNoFile) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(QUENNWICK_SCENARIOS)) {
    const std::string text = ReadWholeFile(entry.path().string());
    std::string problem;
    const auto scenario = ReadScenario(text, problem);
    ASSERT_TRUE(scenario) << entry.path() << ": " << problem;
    EXPECT_EQ(WithObservedOutput(text, *scenario), text) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST(ScenarioFile, WriteBackReplacesTheOutputAndKeepsTheRest) {
  const std::string text =
      "# what the scenario is for\n"
      "quennwick: /ip @ADDRESS@ /reboot n @MANAGER@\n"
      "device: --connections 1\n"
      "manager: exit 0\n"
      "exit: 0\n"
      "manager-ran: yes\n"
      "[stdout]\n"
      "old line\n"
      "[stderr]\n"
      "[requests]\n"
      "%R1Q,1:0\n"
      "[states]\n"
      "old state\n"
      "[recording]\n"
      "a recorded line\n";
  std::string problem;
  auto observed = ReadScenario(text, problem);
  ASSERT_TRUE(observed) << problem;
  observed->exitStatus = 255;
  observed->managerRuns = false;
  observed->stdoutText = "[new] line\n";
  observed->stderrText = "an error\nand a last piece";
  observed->requests = {};
  observed->states = {{"new state"}};

  EXPECT_EQ(WithObservedOutput(text, *observed),
            "# what the scenario is for\n"
            "quennwick: /ip @ADDRESS@ /reboot n @MANAGER@\n"
            "device: --connections 1\n"
            "manager: exit 0\n"
            "exit: 255\n"
            "manager-ran: no\n"
            "[stdout]\n"
            "\\x5Bnew] line\n"
            "[stderr]\n"
            "an error\n"
            "and a last piece   <-- no line feed at the end\n"
            "[requests]\n"
            "[states]\n"
            "new state\n"
            "[recording]\n"
            "a recorded line\n");
}

}  // namespace
