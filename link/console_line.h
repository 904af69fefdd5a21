// The tool's lines, each written whole and at once on the stream it
// belongs to, as a flushed line of a stream would be, and with no stream
// library behind it: the pieces are joined and a line feed added.
#ifndef QUENNWICK_LINK_CONSOLE_LINE_H
#define QUENNWICK_LINK_CONSOLE_LINE_H

#include <initializer_list>
#include <string_view>

// A progress line, or an echo line, on standard output.
void PrintLine(std::initializer_list<std::string_view> pieces);

// An error line on standard error.
void PrintErrorLine(std::initializer_list<std::string_view> pieces);

#endif  // QUENNWICK_LINK_CONSOLE_LINE_H
