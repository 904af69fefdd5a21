// The whole content of a file, bytes as they are; empty when it cannot be
// read.
#ifndef QUENNWICK_TESTS_SUPPORT_FILE_TEXT_H
#define QUENNWICK_TESTS_SUPPORT_FILE_TEXT_H

#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#endif  // QUENNWICK_TESTS_SUPPORT_FILE_TEXT_H
