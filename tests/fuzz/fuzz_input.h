// Reads a fuzzer's input as a stream of small choices. Past the end every
// read gives zero, so that any input, the empty one included, is a whole
// script.
#ifndef QUENNWICK_TESTS_FUZZ_FUZZ_INPUT_H
#define QUENNWICK_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* bytes, std::size_t count)
      : data(bytes), size(count) {}

  bool Done() const { return at >= size; }

  std::uint8_t Byte() { return at < size ? data[at++] : 0; }

  // Up to `count` bytes, fewer at the end.
  std::string Bytes(std::size_t count) {
    const std::size_t taken = count < size - at ? count : size - at;
    std::string bytes(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
    return bytes;
  }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

#endif  // QUENNWICK_TESTS_FUZZ_FUZZ_INPUT_H
