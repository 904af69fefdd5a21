// Answers recorded in a saved Quennwick output, so that a run against a real
// device can be replayed without it. The output's echo lines are read:
//   ">>> " request LF CR, then the echo's newline
//   "<<< " reply, then the echo's newline; or "--- Response timed out"
// A reply is taken to its first line feed, which belongs to the reply when
// an empty line follows it and is the echo's own newline otherwise. So a
// reply that holds further line feeds replays only its first line.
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

// The return code of the first recognisable reply in `text`, read the way
// the tool reads it: %R1P,<digits>,<digits>:<digits>.
std::optional<std::uint64_t> RecordedReturnCode(std::string_view text);

}  // namespace sim

#endif  // QUENNWICK_SIM_REPLAY_H
