// Reply recognition over any text of up to 499 bytes, against a matcher of
// its own for "%R1P," digits "," digits ":" digits, leftmost first, whose
// last digits give the code (saturated at INT32_MAX).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "link/command_exchange.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the digit run at `at`, or `at` when there is none.
std::size_t Digits(const std::string& text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) {
    ++at;
  }
  return at;
}

int ExpectedCode(const std::string& text) {
  for (std::size_t at = text.find("%R1P,"); at != std::string::npos;
       at = text.find("%R1P,", at + 1)) {
    std::size_t next = at + 5;
    std::size_t end = Digits(text, next);
    if (end == next || end >= text.size() || text[end] != ',') {
      continue;
    }
    next = end + 1;
    end = Digits(text, next);
    if (end == next || end >= text.size() || text[end] != ':') {
      continue;
    }
    next = end + 1;
    end = Digits(text, next);
    if (end == next) {
      continue;
    }
    long long code = 0;
    for (std::size_t digit = next; digit < end; ++digit) {
      code = code * 10 + (text[digit] - '0');
      if (code > INT32_MAX) {
        return INT32_MAX;
      }
    }
    return static_cast<int>(code);
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > kCommandBufferSize - 1) {
    return 0;
  }
  char buffer[kCommandBufferSize] = {};
  std::memcpy(buffer, data, size);
  const int code = ParseReturnCode(buffer);
  FUZZ_CHECK(code >= -1);
  FUZZ_CHECK(code == ExpectedCode(std::string(buffer)));
  return 0;
}
