// A command-line value that must be a whole number: digits only, no sign,
// nothing after them, and no larger than the caller allows.
#ifndef QUENNWICK_SIM_WHOLE_NUMBER_H
#define QUENNWICK_SIM_WHOLE_NUMBER_H

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace sim {

template <class Number>
std::optional<Number> WholeNumber(std::string_view text, Number largest) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  if (text.empty() || text.front() < '0' || text.front() > '9' ||
      failure != std::errc() || stop != end || value > largest) {
    return std::nullopt;
  }
  return value;
}

}  // namespace sim

#endif  // QUENNWICK_SIM_WHOLE_NUMBER_H
