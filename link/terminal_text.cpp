#include "link/terminal_text.h"

namespace {

// A CR next to an LF only ends a line; alone it returns the cursor over text
// already shown.
bool IsLineEndCarriageReturn(std::string_view text, std::size_t at) {
  return (at + 1 < text.size() && text[at + 1] == '\n') ||
         (at > 0 && text[at - 1] == '\n');
}

// The C1 range is escaped too: an 8-bit terminal takes 0x9B as ESC [, and
// device text is ASCII, so no real reply loses a character by it.
bool ActsOnATerminal(unsigned char byte) {
  return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
}

}  // namespace

std::string TerminalSafeText(std::string_view text) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool keep = !ActsOnATerminal(byte) || byte == '\t' || byte == '\n' ||
                      (byte == '\r' && IsLineEndCarriageReturn(text, at));
    if (keep) {
      shown += text[at];
      continue;
    }
    shown += "\\x";
    shown += kHexDigits[byte >> 4U];
    shown += kHexDigits[byte & 0xFU];
  }
  return shown;
}
