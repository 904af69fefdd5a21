#include "tests/e2e/doc_rows.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <sstream>

#include "tests/e2e/scenario_file.h"
#include "tests/support/file_text.h"

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return text;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Scenario names in a cell or after "Scenario:": words of letters, digits
// and underscores, with or without backticks, split by commas or "and".
std::vector<std::string> ScenarioNames(const std::string& text) {
  static const std::regex name("[a-z0-9]+(_[a-z0-9]+)+");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
       it != std::sregex_iterator(); ++it) {
    names.push_back(it->str());
  }
  return names;
}

std::optional<std::string> FirstBetween(const std::string& text, char mark) {
  const auto open = text.find(mark);
  if (open == std::string::npos) {
    return std::nullopt;
  }
  const auto close = text.find(mark, open + 1);
  if (close == std::string::npos) {
    return std::nullopt;
  }
  return text.substr(open + 1, close - open - 1);
}

std::optional<std::string> After(const std::string& text,
                                 const std::string& label) {
  const std::regex claim(label + ":\\s+([^.]*)\\.");
  std::smatch found;
  if (!std::regex_search(text, found, claim)) {
    return std::nullopt;
  }
  return Trimmed(found[1].str());
}

// A Markdown table row's cells, split at the bars that `\|` does not
// escape.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(Trimmed(cell));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

int ColumnOf(const std::vector<std::string>& header,
             const std::vector<std::string>& names) {
  const auto named = std::find_if(
      header.begin(), header.end(), [&names](const std::string& cell) {
        return std::any_of(names.begin(), names.end(),
                           [&cell](const std::string& name) {
                             return Holds(Lower(cell), name);
                           });
      });
  return named == header.end() ? -1 : static_cast<int>(named - header.begin());
}

std::optional<std::string> CellAt(const std::vector<std::string>& cells,
                                  int column) {
  if (column < 0 || column >= static_cast<int>(cells.size())) {
    return std::nullopt;
  }
  return cells[static_cast<std::size_t>(column)];
}

// A Markdown line as its rendered page shows it, and what its HTML
// comments hold, which the page leaves out.
struct MarkdownLine {
  std::string shown;
  std::string hidden;
};

MarkdownLine SplitAtComments(const std::string& line) {
  MarkdownLine split;
  std::size_t at = 0;
  for (std::size_t open; (open = line.find("<!--", at)) != std::string::npos;) {
    const std::size_t close = line.find("-->", open + 4);
    if (close == std::string::npos) {
      break;
    }
    split.shown += line.substr(at, open - at);
    split.hidden += " " + line.substr(open + 4, close - open - 4);
    at = close + 3;
  }
  split.shown += line.substr(at);
  return split;
}

// A table that says what a line, an exit code or the device means.
bool IsTableOfMeanings(const std::vector<std::string>& header) {
  return ColumnOf(header,
                  {"error line", "you see", "exit", "code", "device"}) >= 0;
}

// A manual page line as text: a macro line keeps its arguments.
std::string ManText(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text[0] == '.') {
    const auto blank = text.find(' ');
    text = blank == std::string::npos ? "" : text.substr(blank + 1);
  }
  for (const std::string& escape : {std::string("\\&"), std::string("\\e")}) {
    for (auto at = text.find(escape); at != std::string::npos;
         at = text.find(escape)) {
      text.erase(at, escape.size());
    }
  }
  return text;
}

// README.txt.in's notes for the sources, which the build leaves out of the
// zip's README.txt.
bool IsPlainTextNote(const std::string& line) {
  return !line.empty() && line[0] == '#';
}

bool IsRoffComment(const std::string& line) {
  return line.rfind(".\\\"", 0) == 0;
}

// --- What a scenario file shows.

struct Shown {
  std::string problem;  // the file is missing or unreadable
  std::string exit;     // "255", "signal KILL"
  std::string device;   // the device key
  std::vector<std::string> outputLines;
  std::vector<std::string> requests;
  std::optional<std::map<std::string, std::string>> lastState;
};

std::map<std::string, std::string> StateFields(const std::string& state) {
  static const std::regex field("([a-z-]+)=(\"[^\"]*\"|\\S+)");
  std::map<std::string, std::string> fields;
  for (auto it = std::sregex_iterator(state.begin(), state.end(), field);
       it != std::sregex_iterator(); ++it) {
    fields[(*it)[1].str()] = (*it)[2].str();
  }
  return fields;
}

Shown ShownBy(const std::string& path) {
  Shown shown;
  const std::string text = ReadWholeFile(path);
  if (text.empty()) {
    shown.problem = "no scenario file " + path;
    return shown;
  }
  std::string problem;
  const auto scenario = ReadScenario(text, problem);
  if (!scenario) {
    shown.problem = path + ": " + problem;
    return shown;
  }
  for (const std::string& line : LinesOf(text)) {
    if (!line.empty() && line[0] == '[') {
      break;
    }
    if (line.rfind("exit:", 0) == 0) {
      shown.exit = Trimmed(line.substr(5));
    } else if (line.rfind("device:", 0) == 0) {
      shown.device = Trimmed(line.substr(7));
    }
  }
  for (const std::string* output :
       {&scenario->stdoutText, &scenario->stderrText}) {
    for (const std::string& line : LinesOf(*output)) {
      shown.outputLines.push_back(line);
    }
  }
  shown.requests = scenario->requests;
  if (scenario->states && !scenario->states->empty()) {
    shown.lastState = StateFields(scenario->states->back());
  }
  return shown;
}

// --- The claims.

const std::map<std::string, std::string> kUnchanged = {{"rcl", "115200"},
                                                       {"radio-port", "115200"},
                                                       {"radio", "115200"},
                                                       {"service", "off"},
                                                       {"forwarding", "off"}};
const std::map<std::string, std::string> kPrepared = {{"rcl", "38400"},
                                                      {"radio-port", "38400"},
                                                      {"radio", "38400"},
                                                      {"service", "on"},
                                                      {"forwarding", "on"}};

bool HasFields(const std::map<std::string, std::string>& state,
               const std::map<std::string, std::string>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&state](const auto& kv) {
    const auto it = state.find(kv.first);
    return it != state.end() && it->second == kv.second;
  });
}

std::string Describe(const std::map<std::string, std::string>& state) {
  std::string text;
  for (const auto& [key, value] : state) {
    text += (text.empty() ? "" : " ") + key + "=" + value;
  }
  return text;
}

// The exit that a claim names, in a scenario's exit key's words: "0",
// "255", "signal KILL"; "signal" alone for any signal.
std::optional<std::string> ClaimedExit(const std::string& claim) {
  const std::string words = Lower(Trimmed(claim));
  if (words.rfind("killed", 0) == 0) {
    return "signal KILL";
  }
  if (words.rfind("ended", 0) == 0) {
    return "signal";
  }
  static const std::regex number("^(-?[0-9]+)");
  std::smatch found;
  if (!std::regex_search(words, found, number)) {
    return std::nullopt;
  }
  const int code = std::stoi(found[1].str());
  if (code == -1) {
    return "255";
  }
  // A shell's 128 + n for a tool that signal n ended.
  if (code > 128 && code < 160) {
    static const std::map<int, std::string> names = {
        {1, "HUP"}, {2, "INT"}, {3, "QUIT"}, {9, "KILL"}, {15, "TERM"}};
    const auto name = names.find(code - 128);
    return name == names.end() ? "signal" : "signal " + name->second;
  }
  return std::to_string(code);
}

void CheckExit(const std::string& claim, const Shown& shown,
               const std::string& name, std::vector<std::string>& problems) {
  const auto wanted = ClaimedExit(claim);
  if (!wanted) {
    problems.push_back("the exit \"" + claim + "\" names no exit code");
    return;
  }
  const bool holds = *wanted == "signal" ? shown.exit.rfind("signal", 0) == 0
                                         : shown.exit == *wanted;
  if (!holds) {
    problems.push_back("the row says exit \"" + claim + "\", " + name +
                       " ends with exit " + shown.exit);
  }
}

void CheckDevice(const std::string& claim, const Shown& shown,
                 const std::string& name, std::vector<std::string>& problems) {
  const std::string words = Lower(claim);
  static const std::regex pair(
      "(rcl|radio-port|radio|service|forwarding|reboots)=([a-z0-9]+)");
  std::map<std::string, std::string> wanted;
  for (auto it = std::sregex_iterator(words.begin(), words.end(), pair);
       it != std::sregex_iterator(); ++it) {
    wanted[(*it)[1].str()] = (*it)[2].str();
  }
  // Words that say "some of it": only the key=value pairs then count.
  const bool vague = Holds(words, "so far") || Holds(words, "in part") ||
                     Holds(words, "up to") || Holds(words, "whatever") ||
                     Holds(words, "what it had");
  const bool unchanged = !vague && Holds(words, "unchanged");
  const bool prepared = !vague && Holds(words, "prepared");
  const bool restored = !vague && Holds(words, "restored");
  const bool notRebooted = Holds(words, "not rebooted");
  const bool rebooted = !notRebooted && Holds(words, "rebooted");
  if (wanted.empty() && !unchanged && !prepared && !restored && !rebooted &&
      !notRebooted) {
    problems.push_back("the device claim \"" + claim +
                       "\" says nothing that a scenario shows");
    return;
  }
  const bool noDevice = shown.device == "none" || shown.device == "stalled";
  if (!shown.lastState) {
    if (!(unchanged && noDevice && shown.requests.empty() && wanted.empty())) {
      problems.push_back(name + " shows no device state for \"" + claim + "\"");
    }
    return;
  }
  const auto& state = *shown.lastState;
  const bool startedPrepared = Holds(shown.device, "--left-prepared");
  if (unchanged &&
      !(shown.requests.empty() ||
        HasFields(state, startedPrepared ? kPrepared : kUnchanged))) {
    problems.push_back("the row says unchanged, " + name + " ends with " +
                       Describe(state));
  }
  if (prepared && !HasFields(state, kPrepared)) {
    problems.push_back("the row says prepared, " + name + " ends with " +
                       Describe(state));
  }
  if (restored && !HasFields(state, kUnchanged)) {
    problems.push_back("the row says restored, " + name + " ends with " +
                       Describe(state));
  }
  const auto reboots = state.find("reboots");
  if (rebooted && (reboots == state.end() || reboots->second == "0")) {
    problems.push_back("the row says rebooted, " + name + " ends with " +
                       Describe(state));
  }
  if (notRebooted && !HasFields(state, {{"reboots", "0"}})) {
    problems.push_back("the row says not rebooted, " + name + " ends with " +
                       Describe(state));
  }
  if (!HasFields(state, wanted)) {
    problems.push_back("the row says " + Describe(wanted) + ", " + name +
                       " ends with " + Describe(state));
  }
}

}  // namespace

std::vector<DocRow> MarkdownRows(const std::string& text,
                                 const std::string& file) {
  std::vector<DocRow> rows;
  const std::vector<std::string> lines = LinesOf(text);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("|", 0) != 0 || lines[i + 1].rfind("|---", 0) != 0) {
      continue;
    }
    const std::vector<std::string> header = Cells(lines[i]);
    if (!IsTableOfMeanings(header)) {
      continue;
    }
    const int line = ColumnOf(header, {"error line", "you see"});
    const int exit = ColumnOf(header, {"exit", "code"});
    const int device = ColumnOf(header, {"device"});
    for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
      const MarkdownLine split = SplitAtComments(lines[i]);
      const std::vector<std::string> cells = Cells(split.shown);
      DocRow row;
      row.where = file + ":" + std::to_string(i + 1);
      row.scenarios = ScenarioNames(split.hidden);
      if (const auto cell = CellAt(cells, line)) {
        row.line = FirstBetween(*cell, '`');
      }
      row.exit = CellAt(cells, exit);
      row.device = CellAt(cells, device);
      rows.push_back(row);
    }
  }
  return rows;
}

std::vector<DocRow> PlainTextRows(const std::string& text,
                                  const std::string& file) {
  std::vector<DocRow> rows;
  const std::vector<std::string> lines = LinesOf(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("  You see:", 0) != 0) {
      continue;
    }
    DocRow row;
    row.where = file + ":" + std::to_string(i + 1);
    std::string seen = lines[i];
    std::string whole = lines[i];
    bool inSeen = true;
    std::size_t j = i + 1;
    // A row ends at its scenario line; one without ends where the next
    // row begins.
    for (; j < lines.size() && lines[j].rfind("  You see:", 0) != 0; ++j) {
      const std::string& line = lines[j];
      if (IsPlainTextNote(line)) {
        if (Holds(line, "Scenario")) {
          row.scenarios = ScenarioNames(line.substr(line.find(':') + 1));
          break;
        }
        continue;
      }
      if (line.rfind("  It means:", 0) == 0 || line.rfind("  Do:", 0) == 0) {
        inSeen = false;
      }
      if (inSeen) {
        seen += " " + Trimmed(line);
      }
      whole += " " + Trimmed(line);
    }
    row.line = FirstBetween(seen, '"');
    row.exit = After(whole, "Exit code");
    row.device = After(whole, "Device");
    rows.push_back(row);
    i = j < lines.size() && lines[j].rfind("  You see:", 0) == 0 ? j - 1 : j;
  }
  return rows;
}

std::vector<DocRow> ManPageRows(const std::string& text,
                                const std::string& file) {
  std::vector<DocRow> rows;
  const std::vector<std::string> lines = LinesOf(text);
  // The scenarios that a comment names for the item below it.
  std::vector<std::string> named;
  bool hasNames = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsRoffComment(lines[i])) {
      const std::string note = ManText(lines[i]);
      if (note.rfind("Scenario", 0) == 0) {
        const std::vector<std::string> names = ScenarioNames(note);
        named.insert(named.end(), names.begin(), names.end());
        hasNames = true;
      }
      continue;
    }
    if (lines[i].rfind(".It", 0) != 0) {
      if (!lines[i].empty() && lines[i][0] != '.') {
        named.clear();
        hasNames = false;
      }
      continue;
    }
    DocRow row;
    row.where = file + ":" + std::to_string(i + 1);
    row.scenarios = named;
    const bool tied = hasNames;
    named.clear();
    hasNames = false;
    const std::string tag = ManText(lines[i]);
    if (lines[i].rfind(".It Dq ", 0) == 0) {
      row.line = ManText("." + lines[i].substr(4));
    }
    std::string whole;
    std::size_t j = i + 1;
    for (; j < lines.size() && lines[j].rfind(".It", 0) != 0 &&
           lines[j].rfind(".El", 0) != 0 && !IsRoffComment(lines[j]);
         ++j) {
      whole += " " + ManText(lines[j]);
    }
    if (tied) {
      row.exit = After(whole, "Exit status");
      // An item of EXIT STATUS is tagged with the status it explains.
      if (!row.exit && !tag.empty() &&
          std::isdigit(static_cast<unsigned char>(tag[0]))) {
        row.exit = tag;
      }
      row.device = After(whole, "Device");
      rows.push_back(row);
    }
    i = j - 1;
  }
  return rows;
}

std::string MarkdownAsRead(const std::string& text) {
  std::string shown;
  for (const std::string& line : LinesOf(text)) {
    shown += SplitAtComments(line).shown + "\n";
  }
  return shown;
}

namespace {

// `text` without the lines that `isNote` takes for notes to the sources.
std::string WithoutNotes(const std::string& text,
                         bool (*isNote)(const std::string&)) {
  std::string shown;
  for (const std::string& line : LinesOf(text)) {
    if (!isNote(line)) {
      shown += line + "\n";
    }
  }
  return shown;
}

}  // namespace

std::string PlainTextAsRead(const std::string& text) {
  return WithoutNotes(text, IsPlainTextNote);
}

std::string ManPageAsRead(const std::string& text) {
  return WithoutNotes(text, IsRoffComment);
}

std::vector<std::string> Problems(const DocRow& row,
                                  const std::string& directory) {
  std::vector<std::string> problems;
  if (row.scenarios.empty()) {
    problems.push_back("names no scenario");
  }
  if (!row.line && !row.exit && !row.device) {
    problems.push_back("claims nothing that a scenario shows");
  }
  for (const std::string& name : row.scenarios) {
    const Shown shown = ShownBy(directory + "/" + name + ".scenario");
    if (!shown.problem.empty()) {
      problems.push_back(shown.problem);
      continue;
    }
    if (row.line &&
        std::none_of(shown.outputLines.begin(), shown.outputLines.end(),
                     [&row](const std::string& output) {
                       return Holds(output, *row.line);
                     })) {
      problems.push_back(name + " never prints \"" + *row.line + "\"");
    }
    if (row.exit) {
      CheckExit(*row.exit, shown, name, problems);
    }
    if (row.device) {
      CheckDevice(*row.device, shown, name, problems);
    }
  }
  return problems;
}
