// The whole content of a file, bytes as they are, empty when it cannot be
// read; and a text's lines.
#ifndef QUENNWICK_TESTS_SUPPORT_FILE_TEXT_H
#define QUENNWICK_TESTS_SUPPORT_FILE_TEXT_H

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

#endif  // QUENNWICK_TESTS_SUPPORT_FILE_TEXT_H
