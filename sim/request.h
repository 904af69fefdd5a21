// The device's requests as they arrive: framing and grammar.
//   %R1Q,<command>:<field>[,<field>...] LF CR
// A field is an unsigned decimal number without leading zeros, or a text in
// double quotes. Nothing else is a request.
#ifndef QUENNWICK_SIM_REQUEST_H
#define QUENNWICK_SIM_REQUEST_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct RequestField {
  bool quoted = false;
  std::uint32_t number = 0;  // when not quoted
  std::string text;          // when quoted, without the quotes
};

struct Request {
  std::uint32_t command = 0;
  std::vector<RequestField> fields;
};

// Nothing when `frame` (a request without its LF CR) breaks the grammar.
std::optional<Request> ParseRequest(std::string_view frame);

// Cuts the byte stream of one connection into frames. A frame ends at a line
// feed; the carriage return after it belongs to the terminator and is
// dropped, also when it arrives later. A frame that grows beyond
// kLongestFrame bytes without a line feed is handed on as it stands, so that
// a peer cannot make the simulator hold unlimited bytes.
class RequestFramer {
 public:
  static constexpr std::size_t kLongestFrame = 1024;

  void Feed(std::string_view bytes);
  std::optional<std::string> NextFrame();

 private:
  std::string pending;
  bool dropLeadingReturn = false;
};

}  // namespace sim

#endif  // QUENNWICK_SIM_REQUEST_H
