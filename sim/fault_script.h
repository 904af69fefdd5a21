// Faults scripted per request: which request, which occurrence, and what
// goes back on the wire in place of the device's plain answer.
//   MATCH[#N]=ACTION
// MATCH is a command number (all digits) or a whole request text without its
// LF CR; #N picks the Nth matching request of the run (from 1), and without
// it every matching request is hit. ACTION is one of
//   code:N         the device refuses with return code N (0: accepts
//                  without carrying the request out)
//   raw:TEXT       TEXT (escapes as in text_escapes.h) in place of the reply
//   silent         no reply; the device closes the connection
//   reset          no reply; the device resets the connection (RST)
//   split:SIZE:MS  the reply in pieces of SIZE bytes, MS ms apart
//   oversize:N     the reply padded with '#' to N bytes, CR LF included
//   delay:MS       the reply after MS ms
// Every action but code:N lets the device carry the request out as usual,
// so it changes only what the connection shows.
#ifndef QUENNWICK_SIM_FAULT_SCRIPT_H
#define QUENNWICK_SIM_FAULT_SCRIPT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/request.h"

namespace sim {

struct FaultAction {
  enum class Kind { kCode, kRaw, kSilent, kReset, kSplit, kOversize, kDelay };
  Kind kind = Kind::kCode;
  int code = 0;
  std::string text;      // kRaw
  std::size_t size = 0;  // kSplit: piece size; kOversize: reply size
  int milliseconds = 0;  // kSplit and kDelay
};

struct Fault {
  std::string requestText;  // empty when matched by command number
  std::optional<std::uint32_t> command;
  int occurrence = 0;  // 0: every matching request
  FaultAction action;
};

// Nothing when `description` does not follow the form above.
std::optional<Fault> ParseFault(std::string_view description);

class FaultScript {
 public:
  void Add(Fault fault);

  // The action for this request, if a fault hits it. Every fault that
  // matches counts the request, whether it wins or not; the first fault
  // added wins.
  std::optional<FaultAction> Hit(std::string_view frame,
                                 const std::optional<Request>& request);

 private:
  struct Entry {
    Fault fault;
    int matched = 0;
  };
  std::vector<Entry> entries;
};

}  // namespace sim

#endif  // QUENNWICK_SIM_FAULT_SCRIPT_H
