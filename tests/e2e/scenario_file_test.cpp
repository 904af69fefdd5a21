#include "tests/e2e/scenario_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/requests.h"

namespace {

// The five keys of a scenario, each with a value that the format takes.
constexpr const char* kEveryKey =
    "quennwick: /ip @ADDRESS@ /reboot n @MANAGER@\n"
    "device: --connections 1\n"
    "manager: exit 0\n"
    "exit: 0\n"
    "manager-ran: yes\n";

// A run that showed what its file expects leaves the file as it is, byte
// for byte: the write-back's reader and writer agree on every scenario.
TEST(ScenarioFile, WritingBackWhatWasExpectedChangesNoFile) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(QUENNWICK_SCENARIOS)) {
    const std::string text = ReadWholeFile(entry.path().string());
    std::string problem;
    const auto scenario = ReadScenarioFile(entry.path().string(), problem);
    ASSERT_TRUE(scenario) << entry.path() << ": " << problem;
    EXPECT_EQ(WithObservedOutput(text, *scenario), text) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST(ScenarioFile, WriteBackReplacesTheOutputAndKeepsTheRest) {
  const std::string text = std::string("# what the scenario is for\n") +
                           kEveryKey +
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
            "[stderr nonewline]\n"
            "an error\n"
            "and a last piece\n"
            "[requests]\n"
            "[states]\n"
            "new state\n"
            "[recording]\n"
            "a recorded line\n");
}

// Output whose last line has no line feed, written and read back, is the
// same bytes: the section's flag carries the missing line feed.
TEST(ScenarioFile, OutputWithoutAFinalLineFeedReadsBackTheSame) {
  std::string problem;
  auto scenario = ReadScenario(
      "quennwick: /ip @ADDRESS@ /reboot n @MANAGER@\n"
      "device: --connections 1\nmanager: exit 0\nexit: 0\n"
      "manager-ran: yes\n[stdout]\n[stderr]\n[requests]\n",
      problem);
  ASSERT_TRUE(scenario) << problem;
  for (const std::string& output :
       {std::string("no line feed"), std::string("two\nlines, the last bare"),
        std::string("fed\n"), std::string()}) {
    SCOPED_TRACE(output);
    scenario->stdoutText = output;
    scenario->stderrText = output;
    const auto read = ReadScenario(ScenarioText(*scenario, "c"), problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->stdoutText, output);
    EXPECT_EQ(read->stderrText, output);
  }
}

// The unit and platform tests expect an accepted run's output from
// progress::AcceptedRun, since they run on both legs and the Windows leg has
// no scenario reader; these scenarios hold the same output as the tool
// printed it end to end. The two must agree.
TEST(ScenarioFile, AcceptedRunsAreWhatTheHelperExpects) {
  for (const auto& [file, reboot] :
       {std::pair<const char*, bool>{"accepted_run_with_reboot", true},
        std::pair<const char*, bool>{"accepted_run_any_order_and_case",
                                     false}}) {
    SCOPED_TRACE(file);
    std::string problem;
    const auto scenario = ReadScenarioFile(
        std::string(QUENNWICK_SCENARIOS) + "/" + file + ".scenario", problem);
    ASSERT_TRUE(scenario) << problem;
    EXPECT_EQ(scenario->stdoutText, progress::AcceptedRun(reboot));
  }
}

// A file that cannot be read is not taken for one without keys.
TEST(ScenarioFile, AFileThatCannotBeReadIsNamedWithTheReason) {
  const std::string scenarios = QUENNWICK_SCENARIOS;
  for (const auto& [path, reason] :
       {std::pair<std::string, int>{scenarios + "/no such.scenario", ENOENT},
        std::pair<std::string, int>{scenarios, EISDIR}}) {
    SCOPED_TRACE(path);
    std::string problem;
    EXPECT_FALSE(ReadScenarioFile(path, problem));
    EXPECT_EQ(problem,
              "cannot be read: " + std::generic_category().message(reason));
  }
}

// `text` without its lines that begin with any of `starts`.
std::string Without(const std::string& text,
                    const std::vector<std::string>& starts) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    bool dropped = false;
    for (const std::string& start : starts) {
      dropped = dropped || line.rfind(start, 0) == 0;
    }
    kept += dropped ? "" : line + "\n";
  }
  return kept;
}

// Everything a file lacks is named in one message, so that a new scenario
// is completed in one go.
TEST(ScenarioFile, EveryMissingKeyAndSectionIsNamedAtOnce) {
  const std::string complete = std::string("# a comment\n") + kEveryKey +
                               "[stdout]\n"
                               "[stderr]\n"
                               "[requests]\n";
  std::string problem;
  ASSERT_TRUE(ReadScenario(complete, problem)) << problem;
  const struct {
    std::vector<std::string> leftOut;
    std::string problem;
  } cases[] = {
      {{"exit:"}, "missing key: exit"},
      {{"device:", "exit:"}, "missing keys: device, exit"},
      {{"manager:", "exit:", "manager-ran:"},
       "missing keys: manager, exit, manager-ran"},
      {{"["}, "missing sections: stdout, stderr, requests"},
      {{"quennwick:", "[stderr]"},
       "missing key: quennwick; missing section: stderr"},
      {{"quennwick:", "device:", "manager:", "exit:", "manager-ran:", "["},
       "missing keys: quennwick, device, manager, exit, manager-ran; "
       "missing sections: stdout, stderr, requests"},
  };
  for (const auto& [leftOut, expected] : cases) {
    const std::string text = Without(complete, leftOut);
    SCOPED_TRACE(text);
    EXPECT_FALSE(ReadScenario(text, problem));
    EXPECT_EQ(problem, expected);
  }
}

}  // namespace
