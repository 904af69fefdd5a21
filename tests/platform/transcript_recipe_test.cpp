// The README's recipe for a transcript, as a user types it into bash in a
// terminal: the transcript must hold the tool's bytes exactly (the
// simulator's replay reads it), the terminal must show the device's control
// bytes only as text, and the tool's own exit code must show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/field_run.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/requests.h"

namespace {

// What the README puts after the tool's own command line: from "2>&1" to
// the end of the line in which it first follows a Quennwick command.
std::string RecipeFromTheReadme() {
  std::ifstream readme(QUENNWICK_README);
  for (std::string line; std::getline(readme, line);) {
    const std::size_t recipe = line.find(" 2>&1 | ");
    if (line.rfind("Quennwick ", 0) == 0 && recipe != std::string::npos) {
      return line.substr(recipe + 1);
    }
  }
  return "";
}

TEST_F(FieldRunTest, TranscriptRecipeKeepsTheBytesEscapesTheScreenAndTheCode) {
  const std::string recipe = RecipeFromTheReadme();
  ASSERT_NE(recipe, "") << "no transcript recipe in the README";
  // A reply that would retitle the window and ring its bell, and a
  // refusal that ends the run after its first request.
  const std::string reply = "\x1b]0;owned\x07%R1P,0,0:9\r\n";
  RecordingDevice device(reply, "", 1);
  ASSERT_TRUE(device.Listening());
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.Name().empty());
  const pid_t bash = terminal.StartBash(ManagerSettings());
  ASSERT_GT(bash, 0);

  terminal.Type("unset HISTFILE; cd '" + scratch.Path().string() + "'; '" +
                QUENNWICK_BINARY + "' /ip " + device.Address() +
                " /reboot n '" + manager + "' " + recipe + "\n");
  const bool ended = terminal.AwaitShown("exit code 255", 30000);
  terminal.Type("exit\n");
  AwaitEnd(bash, 10000);
  terminal.Close();

  EXPECT_TRUE(ended) << terminal.Shown();
  std::ifstream transcriptFile(scratch.Path() / "run.txt", std::ios::binary);
  std::stringstream transcript;
  transcript << transcriptFile.rdbuf();
  EXPECT_EQ(transcript.str(), progress::kRcl + "\n>>> " +
                                  requests::kRclTo38400 + "\n\r\n<<< " + reply +
                                  "\n" + errors::kRclPort + "\n" +
                                  errors::kFailureSentence);
  const std::string shown = terminal.Shown();
  EXPECT_EQ(shown.find("\x1b]0;owned"), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
  EXPECT_NE(shown.find("<<< ^[]0;owned^G%R1P,0,0:9"), std::string::npos)
      << shown;
}

// A terminal closed while the configuration manager runs: tee and cat get
// the hang-up too, and the transcript must still get the whole restore.
TEST_F(FieldRunTest, TranscriptRecipeOutlivesAClosedTerminal) {
  const std::string recipe = RecipeFromTheReadme();
  ASSERT_NE(recipe, "") << "no transcript recipe in the README";
  RecordingDevice device;
  ASSERT_TRUE(device.Listening());
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.Name().empty());
  const pid_t bash = terminal.StartBash(ManagerSettings());
  ASSERT_GT(bash, 0);

  terminal.Type("unset HISTFILE; cd '" + scratch.Path().string() +
                "'; QUENNWICK_STAND_IN_ACTION=await-death '" +
                QUENNWICK_BINARY + "' /ip " + device.Address() +
                " /reboot n '" + manager + "' " + recipe + "\n");
  // bash starts first, and the preparation takes some 5 s.
  ASSERT_TRUE(AwaitManagerWaiting(30000)) << terminal.Shown();
  terminal.Close();
  AwaitEnd(bash, 10000);

  const std::string end =
      progress::kResetRadioPort + "\n>>> " + requests::kRadioPortTo115200 +
      "\n\r\n<<< " + requests::kAcceptedReply + "\n" + errors::kFailureSentence;
  std::string transcript;
  for (int waited = 0; waited < 30000; waited += 100) {
    std::ifstream transcriptFile(scratch.Path() / "run.txt", std::ios::binary);
    std::stringstream text;
    text << transcriptFile.rdbuf();
    transcript = text.str();
    if (transcript.size() >= end.size() &&
        transcript.compare(transcript.size() - end.size(), end.size(), end) ==
            0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(device.Requests(), WholeRun());
  ASSERT_GE(transcript.size(), end.size()) << transcript;
  EXPECT_EQ(transcript.substr(transcript.size() - end.size()), end);
}

}  // namespace
