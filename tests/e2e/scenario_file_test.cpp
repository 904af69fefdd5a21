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

// The scenario of kEveryKey with `line` added, or put in place of the
// line of its key.
std::string WithKeyLine(const std::string& line) {
  const std::string key = line.substr(0, line.find(':') + 1);
  return Without(kEveryKey, {key}) + line +
         "\n[stdout]\n[stderr]\n[requests]\n";
}

// What the stop, exit, device, manager and platform keys take, each read
// into its fields, and written out again by ScenarioText as it was read.
TEST(ScenarioFile, StopSignalStalledDeviceAndPlatformKeysAreReadAndWritten) {
  const struct {
    std::string line;
    void (*expect)(const Scenario&);
  } cases[] = {
      {"stop: INT after 0 requests",
       [](const Scenario& read) {
         EXPECT_EQ(read.stop, (StopRequest{"INT", 0}));
       }},
      {"stop: TERM after 1 request",
       [](const Scenario& read) {
         EXPECT_EQ(read.stop, (StopRequest{"TERM", 1}));
       }},
      {"stop: KILL after 12 requests",
       [](const Scenario& read) {
         EXPECT_EQ(read.stop, (StopRequest{"KILL", 12}));
       }},
      {"stop: HUP once the manager runs",
       [](const Scenario& read) {
         EXPECT_EQ(read.stop,
                   (StopRequest{"HUP", StopRequest::kOnceTheManagerRuns}));
       }},
      {"stop: QUIT after 3 requests",
       [](const Scenario& read) {
         EXPECT_EQ(read.stop, (StopRequest{"QUIT", 3}));
       }},
      {"stop: close-console once the manager runs",
       [](const Scenario& read) {
         EXPECT_EQ(read.stop, (StopRequest{StopRequest::kCloseConsole,
                                           StopRequest::kOnceTheManagerRuns}));
       }},
      {"stop: close-console after 2 requests",
       [](const Scenario& read) {
         EXPECT_EQ(read.stop, (StopRequest{StopRequest::kCloseConsole, 2}));
       }},
      {"exit: signal KILL",
       [](const Scenario& read) { EXPECT_EQ(read.exitSignal, "KILL"); }},
      {"exit: signal SEGV",
       [](const Scenario& read) { EXPECT_EQ(read.exitSignal, "SEGV"); }},
      {"exit: 255",
       [](const Scenario& read) {
         EXPECT_EQ(read.exitSignal, "");
         EXPECT_EQ(read.exitStatus, 255);
       }},
      {"device: stalled",
       [](const Scenario& read) {
         EXPECT_FALSE(read.deviceRuns);
         EXPECT_TRUE(read.deviceStalled);
       }},
      {"device: none",
       [](const Scenario& read) {
         EXPECT_FALSE(read.deviceRuns);
         EXPECT_FALSE(read.deviceStalled);
       }},
      {"manager: await-stop",
       [](const Scenario& read) {
         EXPECT_EQ(read.managerAction, "await-stop");
         EXPECT_FALSE(read.managerMissing);
       }},
      {"platform: posix",
       [](const Scenario& read) { EXPECT_EQ(read.platform, "posix"); }},
      {"platform: windows",
       [](const Scenario& read) { EXPECT_EQ(read.platform, "windows"); }},
  };
  for (const auto& [line, expect] : cases) {
    SCOPED_TRACE(line);
    std::string problem;
    const auto read = ReadScenario(WithKeyLine(line), problem);
    ASSERT_TRUE(read) << problem;
    expect(*read);
    const std::string written = ScenarioText(*read, "c");
    EXPECT_NE(written.find("\n" + line + "\n"), std::string::npos) << written;
    const auto again = ReadScenario(written, problem);
    ASSERT_TRUE(again) << problem;
    expect(*again);
  }
}

// A scenario without the optional keys has no stop, no signal and no one
// leg, and its file says nothing of them.
TEST(ScenarioFile, TheOptionalKeysAreAbsentUnlessGiven) {
  std::string problem;
  const auto read = ReadScenario(WithKeyLine("exit: 0"), problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_FALSE(read->stop);
  EXPECT_EQ(read->exitSignal, "");
  EXPECT_EQ(read->platform, "");
  EXPECT_EQ(read->managerAction, "");
  const std::string written = ScenarioText(*read, "c");
  EXPECT_EQ(written.find("stop:"), std::string::npos);
  EXPECT_EQ(written.find("platform:"), std::string::npos);
}

TEST(ScenarioFile, ValuesTheNewKeysDoNotTakeAreNamed) {
  for (const std::string line : {
           "stop: USR1 after 2 requests",
           "stop: SIGINT after 2 requests",
           "stop: INT after 1 requests",
           "stop: INT after 2 request",
           "stop: INT after -1 requests",
           "stop: INT after 02 requests",
           "stop: INT after two requests",
           "stop: INT before 2 requests",
           "stop: INT once the manager started",
           "stop: INT once the manager runs now",
           "stop: INT",
           "stop: close-console",
           "stop: close console once the manager runs",
           "stop: ",
           "exit: signal",
           "exit: signal SIGINT",
           "exit: signal int",
           "exit: signal WINCH",
           "exit: signal INT KILL",
           "manager: await",
           "manager: await-stop now",
           "platform: linux",
           "platform: ",
       }) {
    SCOPED_TRACE(line);
    std::string problem;
    EXPECT_FALSE(ReadScenario(WithKeyLine(line), problem));
    const std::size_t colon = line.find(':');
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    EXPECT_EQ(problem,
              "bad value for " + line.substr(0, colon) + ": " +
                  (value == std::string::npos ? "" : line.substr(value)));
  }
}

// The write-back puts the run's end in the exit key, a signal as such, and
// leaves the stop and platform keys as they were.
TEST(ScenarioFile, WriteBackWritesASignalEndAndKeepsTheStop) {
  const std::string text = std::string("# stopped\n") +
                           "quennwick: /ip @ADDRESS@ /reboot y @MANAGER@\n"
                           "device: stalled\n"
                           "manager: await-stop\n"
                           "stop: INT after 0 requests\n"
                           "exit: 255\n"
                           "manager-ran: no\n"
                           "platform: posix\n"
                           "[stdout]\n[stderr]\n[requests]\n";
  std::string problem;
  auto observed = ReadScenario(text, problem);
  ASSERT_TRUE(observed) << problem;
  observed->exitSignal = "INT";
  const std::string signalled = WithObservedOutput(text, *observed);
  EXPECT_EQ(signalled,
            "# stopped\n"
            "quennwick: /ip @ADDRESS@ /reboot y @MANAGER@\n"
            "device: stalled\n"
            "manager: await-stop\n"
            "stop: INT after 0 requests\n"
            "exit: signal INT\n"
            "manager-ran: no\n"
            "platform: posix\n"
            "[stdout]\n[stderr]\n[requests]\n");
  // And back: a run that exits again says its status.
  observed->exitSignal = "";
  observed->exitStatus = 3;
  EXPECT_EQ(WithObservedOutput(signalled, *observed),
            Without(signalled, {"exit:"})
                .insert(signalled.find("exit:"), "exit: 3\n"));
}

}  // namespace
