#include "tests/e2e/scenario_file.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "sim/text_escapes.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

bool WholeNumber(const std::string& text, int& value) {
  std::size_t used = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

// The signals that a stop sends: SignalNames' first five.
constexpr std::size_t kStopSignalCount = 5;

bool IsSignalName(const std::string& name, std::size_t among) {
  const auto& names = SignalNames();
  const auto end = names.begin() + static_cast<std::ptrdiff_t>(among);
  return std::find(names.begin(), end, name) != end;
}

// "after 1 request", "after 2 requests": the count takes its noun's
// number, so that each count has one spelling.
std::string RequestCount(int count) {
  return std::to_string(count) + (count == 1 ? " request" : " requests");
}

// "INT after 2 requests", "HUP once the manager runs" or
// "close-console once the manager runs".
bool ReadStop(const std::string& value, StopRequest& stop) {
  const auto words = Words(value);
  if (words.empty() || (!IsSignalName(words[0], kStopSignalCount) &&
                        words[0] != StopRequest::kCloseConsole)) {
    return false;
  }
  stop.signal = words[0];
  if (value == words[0] + " once the manager runs") {
    stop.afterRequests = StopRequest::kOnceTheManagerRuns;
    return true;
  }
  return words.size() == 4 && words[1] == "after" &&
         WholeNumber(words[2], stop.afterRequests) && stop.afterRequests >= 0 &&
         value == words[0] + " after " + RequestCount(stop.afterRequests);
}

std::string StopText(const StopRequest& stop) {
  return stop.signal + (stop.afterRequests == StopRequest::kOnceTheManagerRuns
                            ? " once the manager runs"
                            : " after " + RequestCount(stop.afterRequests));
}

std::string ExitText(const Scenario& scenario) {
  return scenario.exitSignal.empty() ? std::to_string(scenario.exitStatus)
                                     : "signal " + scenario.exitSignal;
}

bool ApplyKey(const std::string& key, const std::string& value,
              Scenario& scenario, std::string& problem) {
  const auto words = Words(value);
  if (key == "quennwick") {
    scenario.quennwickArguments = words;
    return true;
  }
  if (key == "device") {
    scenario.deviceStalled = value == "stalled";
    scenario.deviceRuns = value != "none" && !scenario.deviceStalled;
    if (scenario.deviceRuns) {
      scenario.deviceFlags = words;
    }
    return true;
  }
  if (key == "manager") {
    if (words.size() == 1 && words[0] == "missing") {
      scenario.managerMissing = true;
      return true;
    }
    if (words.size() == 1 && words[0] == "await-stop") {
      scenario.managerAction = words[0];
      return true;
    }
    if (words.size() == 2 && words[0] == "exit" &&
        WholeNumber(words[1], scenario.managerExit)) {
      return true;
    }
  } else if (key == "stop") {
    StopRequest stop;
    if (ReadStop(value, stop)) {
      scenario.stop = stop;
      return true;
    }
  } else if (key == "exit") {
    if (words.size() == 2 && words[0] == "signal" &&
        IsSignalName(words[1], SignalNames().size())) {
      scenario.exitSignal = words[1];
      return true;
    }
    if (WholeNumber(value, scenario.exitStatus)) {
      return true;
    }
  } else if (key == "manager-ran") {
    if (value == "yes" || value == "no") {
      scenario.managerRuns = value == "yes";
      return true;
    }
  } else if (key == "platform") {
    if (value == "posix" || value == "windows") {
      scenario.platform = value;
      return true;
    }
  } else {
    problem = "unknown key: " + key;
    return false;
  }
  problem = "bad value for " + key + ": " + value;
  return false;
}

// The flag of an output section whose last line has no line feed, as in
// "[stderr nonewline]"; the reader and the writer share it.
constexpr std::string_view kNoNewline = " nonewline";

void WriteSection(std::ostream& out, const std::string& name,
                  const std::vector<std::string>& lines) {
  out << "[" << name << "]\n";
  for (const std::string& line : lines) {
    // A line that would read as a header keeps its text through \x5B.
    out << (line.empty() || line[0] != '[' ? line : "\\x5B" + line.substr(1))
        << "\n";
  }
}

// An output section, flagged when the output's last line has no line feed.
void WriteOutputSection(std::ostream& out, const std::string& name,
                        const std::string& bytes) {
  const bool lastLineFed = bytes.empty() || bytes.back() == '\n';
  WriteSection(out, lastLineFed ? name : name + std::string(kNoNewline),
               EscapedLines(bytes));
}

// The sections that a run's output fills, in the order files give them.
void WriteSections(std::ostream& out, const Scenario& scenario) {
  WriteOutputSection(out, "stdout", scenario.stdoutText);
  WriteOutputSection(out, "stderr", scenario.stderrText);
  WriteSection(out, "requests", scenario.requests);
  if (scenario.states) {
    WriteSection(out, "states", *scenario.states);
  }
}

bool IsHeader(const std::string& line) {
  return line.size() > 2 && line.front() == '[' && line.back() == ']';
}

// "missing keys: exit, manager-ran": all of them at once, so that a new
// scenario is completed in one go. Empty when `present` lacks none.
template <typename Names>
std::string Missing(const std::string& kind,
                    std::initializer_list<const char*> required,
                    const Names& present) {
  std::string missing;
  int count = 0;
  for (const char* name : required) {
    if (present.count(name) == 0) {
      missing += (count++ == 0 ? "" : ", ") + std::string(name);
    }
  }
  if (count == 0) {
    return "";
  }
  return "missing " + kind + (count == 1 ? ": " : "s: ") + missing;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<Scenario> ReadScenario(const std::string& text,
                                     std::string& problem) {
  Scenario scenario;
  std::set<std::string> keysSeen;
  std::map<std::string, std::vector<std::string>> sections;
  std::set<std::string> withoutNewline;
  std::string section;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (IsHeader(line)) {
      section = line.substr(1, line.size() - 2);
      if (section.size() > kNoNewline.size() &&
          section.compare(section.size() - kNoNewline.size(), kNoNewline.size(),
                          kNoNewline) == 0) {
        section.resize(section.size() - kNoNewline.size());
        withoutNewline.insert(section);
      }
      if (!sections.emplace(section, std::vector<std::string>()).second) {
        problem = "section twice: " + section;
        return std::nullopt;
      }
      continue;
    }
    if (!section.empty()) {
      sections[section].push_back(line);
      continue;
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      problem = "not a key line: " + line;
      return std::nullopt;
    }
    const std::string key = line.substr(0, colon);
    const std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
    const std::string value =
        valueStart == std::string::npos ? "" : line.substr(valueStart);
    if (!keysSeen.insert(key).second) {
      problem = "key twice: " + key;
      return std::nullopt;
    }
    if (!ApplyKey(key, value, scenario, problem)) {
      return std::nullopt;
    }
  }
  const std::string missingKeys =
      Missing("key", {"quennwick", "device", "manager", "exit", "manager-ran"},
              keysSeen);
  const std::string missingSections =
      Missing("section", {"stdout", "stderr", "requests"}, sections);
  if (!missingKeys.empty() || !missingSections.empty()) {
    problem = missingKeys +
              (missingKeys.empty() || missingSections.empty() ? "" : "; ") +
              missingSections;
    return std::nullopt;
  }
  for (const auto& [name, lines] : sections) {
    if (name == "requests") {
      scenario.requests = lines;
      continue;
    }
    if (name == "states") {
      scenario.states = lines;
      continue;
    }
    std::string bytes;
    for (const std::string& line : lines) {
      const auto unescaped = sim::UnescapeText(line);
      if (!unescaped) {
        problem = "bad escape in " + name + ": " + line;
        return std::nullopt;
      }
      bytes += *unescaped + "\n";
    }
    if (withoutNewline.count(name) != 0 && !bytes.empty()) {
      bytes.pop_back();
    }
    if (name == "stdout") {
      scenario.stdoutText = bytes;
    } else if (name == "stderr") {
      scenario.stderrText = bytes;
    } else if (name == "recording") {
      scenario.recording = bytes;
    } else {
      problem = "unknown section: " + name;
      return std::nullopt;
    }
  }
  return scenario;
}

std::optional<Scenario> ReadScenarioFile(const std::string& path,
                                         std::string& problem) {
  const std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen(path.c_str(), "rb"));
  std::string text;
  if (file) {
    char block[4096];
    while (const std::size_t got =
               std::fread(block, 1, sizeof block, file.get())) {
      text.append(block, got);
    }
  }
  // A directory opens, and fails only when it is read.
  if (!file || std::ferror(file.get()) != 0) {
    problem = "cannot be read: " + std::generic_category().message(errno);
    return std::nullopt;
  }
  return ReadScenario(text, problem);
}

std::string ScenarioText(const Scenario& scenario, const std::string& comment) {
  const auto joined = [](const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
      text += (text.empty() ? "" : " ") + word;
    }
    return text;
  };
  std::ostringstream out;
  out << "# " << comment << "\n"
      << "quennwick: " << joined(scenario.quennwickArguments) << "\n"
      << "device: "
      << (scenario.deviceRuns      ? joined(scenario.deviceFlags)
          : scenario.deviceStalled ? "stalled"
                                   : "none")
      << "\n"
      << "manager: "
      << (scenario.managerMissing ? std::string("missing")
          : !scenario.managerAction.empty()
              ? scenario.managerAction
              : "exit " + std::to_string(scenario.managerExit))
      << "\n";
  if (scenario.stop) {
    out << "stop: " << StopText(*scenario.stop) << "\n";
  }
  out << "exit: " << ExitText(scenario) << "\n"
      << "manager-ran: " << (scenario.managerRuns ? "yes" : "no") << "\n";
  if (!scenario.platform.empty()) {
    out << "platform: " << scenario.platform << "\n";
  }
  WriteSections(out, scenario);
  return out.str();
}

std::string WithObservedOutput(const std::string& text,
                               const Scenario& observed) {
  std::ostringstream out;
  std::optional<std::vector<std::string>> recording;
  bool inSections = false;
  bool inRecording = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (IsHeader(line)) {
      inSections = true;
      inRecording = line == "[recording]";
      if (inRecording) {
        recording.emplace();
      }
    } else if (inRecording) {
      recording->push_back(line);
    } else if (inSections) {
      continue;
    } else if (line.rfind("exit:", 0) == 0) {
      out << "exit: " << ExitText(observed) << "\n";
    } else if (line.rfind("manager-ran:", 0) == 0) {
      out << "manager-ran: " << (observed.managerRuns ? "yes" : "no") << "\n";
    } else {
      out << line << "\n";
    }
  }
  WriteSections(out, observed);
  if (recording) {
    out << "[recording]\n";
    for (const std::string& line : *recording) {
      out << line << "\n";
    }
  }
  return out.str();
}

std::vector<std::string> EscapedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\n') {
      continue;
    }
    const bool beforeReturn = at + 1 < bytes.size() && bytes[at + 1] == '\r';
    const bool insideReturnFeedFeed = at > 0 && bytes[at - 1] == '\r' &&
                                      at + 1 < bytes.size() &&
                                      bytes[at + 1] == '\n';
    if (beforeReturn || insideReturnFeedFeed) {
      continue;
    }
    lines.push_back(sim::EscapeText(bytes.substr(start, at - start)));
    start = at + 1;
  }
  if (start < bytes.size()) {
    lines.push_back(sim::EscapeText(bytes.substr(start)));
  }
  return lines;
}

const std::vector<std::string>& SignalNames() {
  static const std::vector<std::string> names = {
      "INT", "HUP", "TERM", "QUIT", "KILL", "ABRT", "SEGV", "BUS",
      "FPE", "ILL", "TRAP", "PIPE", "ALRM", "USR1", "USR2"};
  return names;
}
