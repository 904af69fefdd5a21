#include "tests/e2e/doc_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"

namespace {

struct UsersDoc {
  const char* path;
  std::vector<DocRow> (*rows)(const std::string&, const std::string&);
};

const UsersDoc kUsersDocs[] = {
    {QUENNWICK_SOURCE "/README.md", MarkdownRows},
    {QUENNWICK_SOURCE "/packaging/windows/README.txt.in", PlainTextRows},
    {QUENNWICK_SOURCE "/docs/man/Quennwick.1.in", ManPageRows},
};

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) {
    text += "\n  " + problem;
  }
  return text;
}

TEST(DocRows, EveryRowOfTheUsersDocsIsShownByItsScenarios) {
  for (const UsersDoc& doc : kUsersDocs) {
    const std::string text = ReadWholeFile(doc.path);
    ASSERT_FALSE(text.empty()) << doc.path;
    const std::vector<DocRow> rows = doc.rows(text, doc.path);
    EXPECT_GE(rows.size(), 10U) << doc.path << " has lost its tables' rows";
    for (const DocRow& row : rows) {
      const std::vector<std::string> problems =
          Problems(row, QUENNWICK_SCENARIOS);
      EXPECT_TRUE(problems.empty()) << row.where << Joined(problems);
    }
  }
}

// The ties are for the tests alone: a scenario's name, or the folder of
// them, which no package carries, is nothing the reader can use.
TEST(DocRows, TheReaderSeesNoScenarioName) {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(QUENNWICK_SCENARIOS)) {
    if (entry.path().extension() == ".scenario") {
      names.push_back(entry.path().stem().string());
    }
  }
  ASSERT_GE(names.size(), 10U);
  names.push_back("tests/e2e");
  struct Read {
    const char* path;
    std::string (*asRead)(const std::string&);
  };
  const Read docs[] = {
      {QUENNWICK_SOURCE "/README.md", MarkdownAsRead},
      {QUENNWICK_SOURCE "/packaging/README.installed.md", MarkdownAsRead},
      {QUENNWICK_SOURCE "/packaging/windows/README.txt.in", PlainTextAsRead},
      {QUENNWICK_SOURCE "/docs/man/Quennwick.1.in", ManPageAsRead},
  };
  for (const Read& doc : docs) {
    const std::string text = doc.asRead(ReadWholeFile(doc.path));
    ASSERT_FALSE(text.empty()) << doc.path;
    for (const std::string& name : names) {
      EXPECT_EQ(text.find(name), std::string::npos)
          << doc.path << " shows its reader \"" << name << "\"";
    }
  }
}

struct Fault {
  const char* name;
  const char* format;  // "md", "txt" or "man"
  const char* doc;
  const char* problem;  // part of the problem found; "" for none
};

const Fault kFaults[] = {
    {"AMatchingRowHasNoProblem", "md",
     "| What happened | Exit | Device |\n|---|---|---|\n"
     "| RCL port rejects | -1 | unchanged: `rcl=115200 service=off` "
     "<!-- rcl_port_rejected --> |\n",
     ""},
    {"WrongDeviceWord", "md",
     "| What happened | Exit | Device |\n|---|---|---|\n"
     "| RCL port rejects | -1 | prepared <!-- rcl_port_rejected --> |\n",
     "says prepared"},
    {"WrongStateField", "md",
     "| What happened | Exit | Device |\n|---|---|---|\n"
     "| gone | -1 | `forwarding=off` <!-- device_gone_before_restore --> |\n",
     "forwarding=off"},
    {"WrongExit", "md",
     "| Code | When |\n|---|---|\n"
     "| 0 | the manager ended with 3 <!-- manager_exits_3 --> |\n",
     "exit 255"},
    {"LineNeverPrinted", "md",
     "| Error line | Meaning |\n|---|---|\n"
     "| `No device name provided!` | no model <!-- rcl_port_rejected --> |\n",
     "never prints"},
    {"MissingScenario", "md",
     "| Error line | Meaning |\n|---|---|\n"
     "| `Could not connect to device.` | gone <!-- no_such_scenario --> |\n",
     "no scenario file"},
    {"VagueDevice", "md",
     "| What happened | Exit | Device |\n|---|---|---|\n"
     "| a step fails | -1 | what was done so far <!-- forwarding_rejected --> "
     "|\n",
     "says nothing"},
    {"NoScenarioNamed", "md",
     "| What happened | Exit | Device |\n|---|---|---|\n"
     "| a step fails | -1 | unchanged |\n",
     "names no scenario"},
    {"PlainTextDevice", "txt",
     "  You see:   \"Could not connect to device.\" after the manager\n"
     "  It means:  the restore could not connect.\n"
     "             Device: restored. Exit code: -1.\n"
     "  Do:        run the recovery.\n"
     "#  Scenario:  device_gone_before_restore\n",
     "says restored"},
    {"PlainTextWrappedLine", "txt",
     "  You see:   \"Could not set baud rate for RCL port - try to clear\n"
     "             system RAM and restart this tool.\"\n"
     "  It means:  nothing changed. Device: unchanged. Exit code: 0.\n"
     "#  Scenario:  rcl_port_rejected\n",
     "exit 255"},
    {"AMatchingManPageItemHasNoProblem", "man",
     ".Bl -tag -width Ds\n"
     ".\\\" Scenario: no_device_name.\n"
     ".It Dq \\&No device name provided!\n"
     "The radio port needs the model.\n"
     "Device: only the RCL port moved, rcl=38400 service=off.\n"
     "Exit status: 255.\n"
     ".El\n",
     ""},
    {"ManPageExit", "man",
     ".Bl -tag -width Ds\n"
     ".\\\" Scenario: manager_missing.\n"
     ".It Dq The configuration could not be done.\n"
     "The manager could not start.\n"
     "Device: restored.\nExit status: 0.\n"
     ".El\n",
     "exit 255"},
    {"ManPageExitOfItsTag", "man",
     ".Sh EXIT STATUS\n.Bl -tag -width Ds\n"
     ".\\\" Scenario: manager_exits_3.\n"
     ".It 0\nThe manager ended with 0.\n"
     ".El\n",
     "exit 255"},
    {"ManPageSignalExit", "man",
     ".Bl -tag -width Ds\n"
     ".\\\" Scenario: stop_while_connecting_ends_at_once.\n"
     ".It 130 , 129\nA stop request before the first request.\n"
     ".El\n",
     ""},
    {"PlainTextNoteWithoutScenario", "txt",
     "  You see:   \"No device name provided!\"\n"
     "  It means:  no model. Exit code: -1.\n"
     "#  no tie here\n"
     "  Do:        give /device.\n",
     "names no scenario"},
};

class DocRowFaults : public testing::TestWithParam<Fault> {};

TEST_P(DocRowFaults, AreFoundOrTheRowHolds) {
  const Fault& fault = GetParam();
  const std::string format = fault.format;
  const std::vector<DocRow> rows =
      format == "md"    ? MarkdownRows(fault.doc, "doc")
      : format == "txt" ? PlainTextRows(fault.doc, "doc")
                        : ManPageRows(fault.doc, "doc");
  ASSERT_EQ(rows.size(), 1U);
  const std::string problems = Joined(Problems(rows[0], QUENNWICK_SCENARIOS));
  if (std::string(fault.problem).empty()) {
    EXPECT_EQ(problems, "");
  } else {
    EXPECT_NE(problems.find(fault.problem), std::string::npos) << problems;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DocRowFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
