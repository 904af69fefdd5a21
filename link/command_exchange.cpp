#include "link/command_exchange.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "link/console_line.h"
#include "link/terminal_text.h"
#include "platform/platform.h"

namespace {

// Saturates instead of wrapping, so that an oversized code can never turn
// into 0 (acceptance) or a negative value.
int DecimalSaturated(std::string_view digits) {
  std::int64_t value = 0;
  for (const char digit : digits) {
    value = value * 10 + (digit - '0');
    if (value > INT32_MAX) {
      return INT32_MAX;
    }
  }
  return static_cast<int>(value);
}

// The return code is always read from the raw bytes; only what a terminal
// would act on is shown escaped.
void EchoReply(const char* reply) {
  if (platform::StandardOutputIsTerminal()) {
    PrintLine({"<<< ", TerminalSafeText(reply)});
  } else {
    PrintLine({"<<< ", reply});
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Past the digits at `at`; `at` itself when there are none.
const char* SkipDigits(const char* at) {
  while (IsDigit(*at)) {
    ++at;
  }
  return at;
}

// Past "digits" then `separator` at `at`; nullptr when they are not there.
const char* SkipDigitsThen(const char* at, char separator) {
  const char* const end = SkipDigits(at);
  return end != at && *end == separator ? end + 1 : nullptr;
}

}  // namespace

// kReplyPattern as regex_search reads it, without a regex engine: the
// leftmost "%R1P," digits "," digits ":" digits. Each digit run is greedy
// and followed by what no digit is, so no match is ever shortened; the
// closing "(,.+)*" also matches nothing, so it never decides a match and
// leaves sub-match 1, the code, as the whole last run.
int ParseReturnCode(const char* text) {
  static constexpr std::string_view kPrefix = "%R1P,";
  for (const char* at = std::strstr(text, kPrefix.data()); at != nullptr;
       at = std::strstr(at + 1, kPrefix.data())) {
    const char* code = SkipDigitsThen(at + kPrefix.size(), ',');
    code = code == nullptr ? nullptr : SkipDigitsThen(code, ':');
    if (code != nullptr && IsDigit(*code)) {
      return DecimalSaturated(std::string_view(
          code, static_cast<std::size_t>(SkipDigits(code) - code)));
    }
  }
  return -1;
}

int ReceiveReply(char* buffer, SimpleSocketC& connection) {
  int total = 0;
  for (;;) {
    platform::Pause(kReplyWaitMs);
    total += connection.Read(buffer + total, kCommandBufferSize - total);
    if (!connection.HoldsSocket()) {
      break;
    }
    std::uint32_t waiting = 0;
    if (connection.BytesWaiting(&waiting) != 0 || waiting == 0 ||
        total >= kCommandBufferSize - 1) {
      break;
    }
  }
  return total;
}

void EchoRequest(const char* buffer) {
  // The request keeps its own LF CR, so the echo shows them too.
  PrintLine({">>> ", buffer});
}

bool SendRequest(const char* buffer, SimpleSocketC& connection) {
  connection.Write(buffer, static_cast<int>(std::strlen(buffer)));
  return connection.HoldsSocket();
}

int AwaitReplyCode(char* buffer, SimpleSocketC& connection) {
  const int total = ReceiveReply(buffer, connection);
  if (total == 0) {
    PrintLine({"--- Response timed out"});
    return -1;
  }
  EchoReply(buffer);
  return ParseReturnCode(buffer);
}

int ExchangeCommand(char* buffer, SimpleSocketC& connection) {
  EchoRequest(buffer);
  SendRequest(buffer, connection);
  return AwaitReplyCode(buffer, connection);
}
