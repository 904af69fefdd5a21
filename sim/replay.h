// Answers recorded in a saved Quennwick output, so that a run against a real
// device can be replayed without it. The output's echo lines are read:
//   ">>> " request LF CR, then the echo's newline
//   "<<< " reply, then the echo's newline; or "--- Response timed out"
// A reply is taken to its first line feed, which belongs to the reply when
// an empty line follows it and is the echo's own newline otherwise. So a
// reply that holds further line feeds replays only its first line. The
// echo shows a reply only up to its first zero byte, so an empty echoed
// reply replays as one zero byte: what the tool saw, and a run that ends
// the same way.
#ifndef QUENNWICK_SIM_REPLAY_H
#define QUENNWICK_SIM_REPLAY_H

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct RecordedReply {
  bool answered = false;  // false: the recording shows no reply at all
  std::string text;
};

class ReplayScript {
 public:
  // Nothing when the output holds no request echo at all.
  static std::optional<ReplayScript> FromOutput(std::string_view output);

  // The reply recorded for the next occurrence of this request text, in the
  // order of the recording; nothing once the recording has no more.
  std::optional<RecordedReply> Take(const std::string& frame);

 private:
  std::map<std::string, std::deque<RecordedReply>> replies;
};

// A saved output of one or a few runs is some KB: every reply echo is at
// most 499 bytes, and a run has at most 16 exchanges. Anything larger is
// not a transcript, and reading it whole (say /dev/zero) would never end.
constexpr std::size_t kLargestReplayFile = std::size_t{1024} * 1024;

// True when the output's line ends are CR LF, as a Windows editor saves a
// file: its request echoes end in CR before the echo's newline, and no
// request matches them any more.
bool HasCrLfLineEnds(std::string_view output);

// The whole of a replay file. Nothing, with `problem` saying why, when it
// cannot be opened or read to its end, or holds more than
// kLargestReplayFile bytes.
std::optional<std::string> ReadReplayFile(const std::string& path,
                                          std::string& problem);

// The return code of the first recognisable reply in `text`, read the way
// the tool reads it: %R1P,<digits>,<digits>:<digits>.
std::optional<std::uint64_t> RecordedReturnCode(std::string_view text);

}  // namespace sim

#endif  // QUENNWICK_SIM_REPLAY_H
