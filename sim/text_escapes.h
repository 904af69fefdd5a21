// Byte strings written as one printable line, and back: the form that the
// simulator's log, its fault flags and the scenario files use.
//   \\  a backslash      \r  carriage return   \n  line feed
//   \t  tab              \0  zero byte         \xHH  any byte
// Every other byte outside 0x20..0x7E is written as \xHH.
#ifndef QUENNWICK_SIM_TEXT_ESCAPES_H
#define QUENNWICK_SIM_TEXT_ESCAPES_H

#include <optional>
#include <string>
#include <string_view>

namespace sim {

std::string EscapeText(std::string_view bytes);

// Nothing when `text` holds an escape that is cut short or unknown.
std::optional<std::string> UnescapeText(std::string_view text);

}  // namespace sim

#endif  // QUENNWICK_SIM_TEXT_ESCAPES_H
