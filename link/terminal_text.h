// Device text made harmless for a terminal. A reply is whatever the peer on
// the device's address sent; shown raw, its control bytes could retitle the
// window, hide every later line, error lines included (ESC [8m), or use a
// lone CR to print a refusal over with an acceptance. The echo shows such
// bytes as \xHH when standard output is a terminal; a file or a pipe still
// gets the reply byte for byte.
#ifndef QUENNWICK_LINK_TERMINAL_TEXT_H
#define QUENNWICK_LINK_TERMINAL_TEXT_H

#include <string>
#include <string_view>

// `text` with each control byte written as \xHH (upper-case hex): the C0
// controls, DEL, the C1 range 0x80 to 0x9F, and each CR that is not part of
// a CR LF or LF CR line end. TAB, LF, printable ASCII and 0xA0 to 0xFF stay
// as they are; so does a backslash, which makes no terminal act.
std::string TerminalSafeText(std::string_view text);

#endif  // QUENNWICK_LINK_TERMINAL_TEXT_H
