/*
 * Cuts a stream of bytes into frames and reads a frame by the request grammar. Feed only collects
 * bytes, and NextFrame takes one frame off the front per call, so the caller repeats it until it
 * gives nothing. ParseRequest goes through a frame from left to right with one position, which its
 * helpers move past what they took, and refuses the frame at the first mismatch.
 */
#include "sim/request.h"

namespace sim {

namespace {

constexpr std::string_view kRequestPrefix = "%R1Q,";
// Nine digits always fit in 32 bits.
constexpr std::size_t kMostDigits = 9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned number at `at` and moves past it.
std::optional<std::uint32_t> TakeNumber(std::string_view text,
                                        std::size_t& at) {
  const std::size_t start = at;
  std::uint32_t value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
    ++at;
  }
  const std::size_t digits = at - start;
  // A longer number may have wrapped value in the loop, but its digit count refuses it here before
  // value is used. 0 passes, 007 does not.
  if (digits == 0 || digits > kMostDigits ||
      (digits > 1 && text[start] == '0')) {
    return std::nullopt;
  }
  return value;
}

std::optional<RequestField> TakeField(std::string_view text, std::size_t& at) {
  RequestField field;
  if (at < text.size() && text[at] == '"') {
    // There are no escapes: the next quote ends the text, which may hold commas.
    const std::size_t close = text.find('"', at + 1);
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    field.quoted = true;
    field.text = std::string(text.substr(at + 1, close - at - 1));
    at = close + 1;
    return field;
  }
  const auto number = TakeNumber(text, at);
  if (!number) {
    return std::nullopt;
  }
  field.number = *number;
  return field;
}

}  // namespace

std::optional<Request> ParseRequest(std::string_view frame) {
  if (frame.substr(0, kRequestPrefix.size()) != kRequestPrefix) {
    return std::nullopt;
  }
  std::size_t at = kRequestPrefix.size();
  Request request;
  const auto command = TakeNumber(frame, at);
  if (!command || at >= frame.size() || frame[at] != ':') {
    return std::nullopt;
  }
  request.command = *command;
  // At least one field is needed, so "%R1Q,5:" is refused, and so is a comma with nothing after
  // it.
  do {
    ++at;  // past the colon or the comma
    auto field = TakeField(frame, at);
    if (!field) {
      return std::nullopt;
    }
    request.fields.push_back(std::move(*field));
  } while (at < frame.size() && frame[at] == ',');
  if (at != frame.size()) {
    return std::nullopt;
  }
  return request;
}

void RequestFramer::Feed(std::string_view bytes) { pending.append(bytes); }

std::optional<std::string> RequestFramer::NextFrame() {
  // The flag is kept while nothing is pending, so a late CR is still dropped: A LF in one Feed and
  // CR B LF in the next give the frames A and B.
  if (dropLeadingReturn && !pending.empty()) {
    if (pending.front() == '\r') {
      pending.erase(0, 1);
    }
    dropLeadingReturn = false;
  }
  const std::size_t end = pending.find('\n');
  if (end == std::string::npos) {
    if (pending.size() <= kLongestFrame) {
      return std::nullopt;
    }
    std::string frame = pending.substr(0, kLongestFrame);
    // The bytes beyond the cut stay pending and begin the next frame.
    pending.erase(0, kLongestFrame);
    return frame;
  }
  std::string frame = pending.substr(0, end);
  pending.erase(0, end + 1);
  dropLeadingReturn = true;
  return frame;
}

}  // namespace sim
