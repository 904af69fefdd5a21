/*
 * Reads a saved output into queues of recorded replies and hands them out again, one per matching
 * request. The file is loaded within a size limit and checked for changed line ends, and then
 * FromOutput walks the text once from echo to echo. Replies are queued under the exact request
 * text, so Take gives a repeated request its replies in recorded order, while different requests
 * may come in another order than they were recorded. RecordedReturnCode looks at one reply's text
 * and lets the caller see whether the device had accepted the request.
 */
#include "sim/replay.h"

#include <fstream>

namespace sim {

namespace {

constexpr std::string_view kRequestEcho = ">>> ";
constexpr std::string_view kReplyEcho = "<<< ";
constexpr std::string_view kNoReply = "--- Response timed out";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    ++at;
  }
  return at;
}

}  // namespace

std::optional<ReplayScript> ReplayScript::FromOutput(std::string_view output) {
  ReplayScript script;
  bool anyRequest = false;
  std::size_t at = 0;
  // Each pass begins at the start of a line, so an echo mark in the middle of a line is not taken
  // for a request.
  while (at < output.size()) {
    const std::string_view rest = output.substr(at);
    if (!StartsWith(rest, kRequestEcho)) {
      const std::size_t lineEnd = rest.find('\n');
      at = lineEnd == std::string_view::npos ? output.size() : at + lineEnd + 1;
      continue;
    }
    anyRequest = true;
    std::size_t requestEnd = rest.find('\n');
    if (requestEnd == std::string_view::npos) {
      break;
    }
    const std::string request(
        rest.substr(kRequestEcho.size(), requestEnd - kRequestEcho.size()));
    // The request's own CR, then the echo's newline.
    if (rest.substr(requestEnd + 1, 2) == "\r\n") {
      requestEnd += 2;
    }
    at += requestEnd + 1;
    const std::string_view next = output.substr(at);
    if (StartsWith(next, kNoReply)) {
      // An entry without an answer is queued too, so that later replies to the same request keep
      // their turn. The next pass skips the timeout line itself like any other line.
      script.replies[request].push_back({false, {}});
      continue;
    }
    if (!StartsWith(next, kReplyEcho)) {
      continue;  // the run ended before a reply was echoed
    }
    const std::size_t lineEnd = next.find('\n');
    if (lineEnd == std::string_view::npos) {
      script.replies[request].push_back(
          {true, std::string(next.substr(kReplyEcho.size()))});
      break;
    }
    // For "<<< AB" CR LF LF, lineEnd is 7 and another line feed follows, so the reply is AB CR LF.
    // For "<<< AB" LF and then other text, it is just AB.
    const bool lineFeedIsTheReplys = next.substr(lineEnd + 1, 1) == "\n";
    const std::size_t replyEnd = lineFeedIsTheReplys ? lineEnd + 1 : lineEnd;
    std::string reply(
        next.substr(kReplyEcho.size(), replyEnd - kReplyEcho.size()));
    if (reply.empty()) {
      reply.push_back('\0');
    }
    script.replies[request].push_back({true, std::move(reply)});
    at += replyEnd + 1;
  }
  if (!anyRequest) {
    return std::nullopt;
  }
  return script;
}

bool HasCrLfLineEnds(std::string_view output) {
  for (std::size_t at = output.find(kRequestEcho); at != std::string_view::npos;
       at = output.find(kRequestEcho, at + 1)) {
    // In an unchanged output the CR comes after the line feed, so the byte before the line feed is
    // the request's own last one. A single echo with a CR there is enough.
    const std::size_t lineEnd = output.find('\n', at);
    if (lineEnd != std::string_view::npos && lineEnd > 0 &&
        output[lineEnd - 1] == '\r') {
      return true;
    }
  }
  return false;
}

std::optional<RecordedReply> ReplayScript::Take(const std::string& frame) {
  const auto found = replies.find(frame);
  // A queue that has been used up stays in the map, so both cases have to be checked.
  if (found == replies.end() || found->second.empty()) {
    return std::nullopt;
  }
  RecordedReply reply = std::move(found->second.front());
  found->second.pop_front();
  return reply;
}

std::optional<std::string> ReadReplayFile(const std::string& path,
                                          std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  std::string output;
  char chunk[4096];
  // The size is tested before each read, so at most one chunk beyond the limit is held, even from
  // an input without an end.
  while (in && output.size() <= kLargestReplayFile) {
    in.read(chunk, sizeof(chunk));
    // The last read usually comes up short and puts the stream in a failed state, but its bytes
    // still count, so they are appended before the loop tests the stream.
    output.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  // A directory opens but fails at the first read.
  if (!in.is_open() || in.bad()) {
    problem = "cannot read the replay file " + path;
    return std::nullopt;
  }
  if (output.size() > kLargestReplayFile) {
    problem = "the replay file " + path +
              " is larger than 1 MiB, which no Quennwick output is";
    return std::nullopt;
  }
  return output;
}

std::optional<std::uint64_t> RecordedReturnCode(std::string_view text) {
  constexpr std::string_view kReplyPrefix = "%R1P,";
  // A candidate that breaks the form does not end the search. In %R1P,x%R1P,0,0:5 the first try
  // stops at x and the second gives 5.
  for (std::size_t start = text.find(kReplyPrefix);
       start != std::string_view::npos;
       start = text.find(kReplyPrefix, start + 1)) {
    std::size_t at = start + kReplyPrefix.size();
    std::size_t after = SkipDigits(text, at);
    if (after == at || after >= text.size() || text[after] != ',') {
      continue;
    }
    at = after + 1;
    after = SkipDigits(text, at);
    if (after == at || after >= text.size() || text[after] != ':') {
      continue;
    }
    at = after + 1;
    after = SkipDigits(text, at);
    if (after == at) {
      continue;
    }
    std::uint64_t code = 0;
    for (std::size_t digit = at; digit < after; ++digit) {
      const auto value = static_cast<std::uint64_t>(text[digit] - '0');
      // Saturate: a huge code is still a refusal, never a wrapped zero.
      code = code > (UINT64_MAX - value) / 10 ? UINT64_MAX : code * 10 + value;
    }
    return code;
  }
  return std::nullopt;
}

}  // namespace sim
