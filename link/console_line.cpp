#include "link/console_line.h"

#include <string>

#include "platform/platform.h"

namespace {

std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 1;
  for (const std::string_view piece : pieces) {
    size += piece.size();
  }
  std::string line;
  line.reserve(size);
  for (const std::string_view piece : pieces) {
    line += piece;
  }
  line += '\n';
  return line;
}

}  // namespace

void PrintLine(std::initializer_list<std::string_view> pieces) {
  const std::string line = Joined(pieces);
  platform::WriteStandardOutput(line.data(), line.size());
}

void PrintErrorLine(std::initializer_list<std::string_view> pieces) {
  const std::string line = Joined(pieces);
  platform::WriteStandardError(line.data(), line.size());
}
