// Reply recognition over any text of up to 499 bytes, against the device
// simulator's separate matcher for "%R1P," digits "," digits ":" digits,
// leftmost first, whose last digits give the code (saturated at INT32_MAX).
#include <cstddef>
#include <cstdint>
#include <cstring>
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
