// Reply recognition over any text of up to 499 bytes, against two oracles:
// the reply pattern itself under std::regex's regex_search (ECMAScript),
// whose sub-match 1 gives the code, and the device simulator's separate
// matcher for "%R1P," digits "," digits ":" digits, leftmost first. Codes
// saturate at INT32_MAX. The tool recognises replies without std::regex;
// here alone the regex engine stands as the definition.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "link/command_exchange.h"
#include "sim/replay.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The simulator's own reading of a reply, written apart from the tool's:
// the leftmost "%R1P," digits "," digits ":" digits.
int ExpectedCode(const std::string& text) {
  const auto code = sim::RecordedReturnCode(text);
  if (!code) {
    return -1;
  }
  return *code > INT32_MAX ? INT32_MAX : static_cast<int>(*code);
}

// What the pattern gives under regex_search: the leftmost match's
// sub-match 1, saturated; -1 without a match.
int RegexCode(const char* text) {
  static const std::regex pattern(kReplyPattern, std::regex::ECMAScript);
  std::cmatch match;
  if (!std::regex_search(text, match, pattern)) {
    return -1;
  }
  std::int64_t value = 0;
  for (const char digit : match[1].str()) {
    value = value * 10 + (digit - '0');
    if (value > INT32_MAX) {
      return INT32_MAX;
    }
  }
  return static_cast<int>(value);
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
  FUZZ_CHECK(code == RegexCode(buffer));
  FUZZ_CHECK(code == ExpectedCode(std::string(buffer)));
  return 0;
}
