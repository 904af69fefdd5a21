// The rows of the users' docs that say what a line means, what the device is
// left with, or what an exit code means, each tied to the scenario files
// that show it, so that a row cannot claim what its scenarios do not show.
//
// A row names its scenarios by file name without ".scenario", where its
// reader does not see them: in a Markdown table, in an HTML comment in the
// row (<!-- name -->); in README.txt.in, on the row's "#  Scenario:" line,
// which the build leaves out of the zip's README.txt; in a manual page, on
// a comment line ".\" Scenario: name." just before the item's .It. What the row
// claims is read from the row itself:
//   the line     a Markdown row's first `code` in the column headed "Error
//                line" or "You see", README.txt's first "quoted" text on
//                the "You see:" line, a manual page item's .It Dq text:
//                a line that the scenario's output must hold;
//   the exit     the "Exit" or "Code" column, "Exit code: X." /
//                "Exit status: X." in the text, or the number that tags an
//                item of a manual page's EXIT STATUS: 0, -1 or 255 (exit status
//                255), "ended" (a signal ended the tool) or "killed"
//                (SIGKILL ended it);
//   the device   the column whose header has "device", or "Device: X."
//                in the text: "unchanged" (no request reached the device,
//                or it ended as it started), "prepared", "restored", each
//                with "rebooted" or "not rebooted" when it says so, and
//                every `key=value` (or bare key=value in plain text), which
//                the device's last state must hold.
// A device claim with neither a word above nor a key=value says nothing
// that a scenario can show, and is a problem of its own.
#ifndef QUENNWICK_TESTS_E2E_DOC_ROWS_H
#define QUENNWICK_TESTS_E2E_DOC_ROWS_H

#include <optional>
#include <string>
#include <vector>

struct DocRow {
  std::string where;  // "README.md:123"
  std::vector<std::string> scenarios;
  std::optional<std::string> line;
  std::optional<std::string> exit;
  std::optional<std::string> device;
};

std::vector<DocRow> MarkdownRows(const std::string& text,
                                 const std::string& file);
std::vector<DocRow> PlainTextRows(const std::string& text,
                                  const std::string& file);
std::vector<DocRow> ManPageRows(const std::string& text,
                                const std::string& file);

// What a reader of each doc sees: a Markdown page without its HTML
// comments, README.txt.in without the notes for the sources (lines that
// begin with #, which the build leaves out of the zip's README.txt), a
// manual page without its comments.
std::string MarkdownAsRead(const std::string& text);
std::string PlainTextAsRead(const std::string& text);
std::string ManPageAsRead(const std::string& text);

// What the row claims and its scenarios, in `directory`, do not show; empty
// when they all show it.
std::vector<std::string> Problems(const DocRow& row,
                                  const std::string& directory);

#endif  // QUENNWICK_TESTS_E2E_DOC_ROWS_H
