#include "link/console_line.h"

#include <numeric>
#include <string>

#include "platform/platform.h"

namespace {

std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string line;
  line.reserve(std::accumulate(pieces.begin(), pieces.end(), std::size_t{1},
                               [](std::size_t size, std::string_view piece) {
                                 return size + piece.size();
                               }));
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
