#include "link/command_exchange.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>

#include "link/terminal_text.h"

namespace {

// Saturates instead of wrapping, so that an oversized code can never turn
// into 0 (acceptance) or a negative value.
int DecimalSaturated(const std::string& digits) {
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
  std::cout << "<<< ";
  if (platform::StandardOutputIsTerminal()) {
    std::cout << TerminalSafeText(reply);
  } else {
    std::cout << reply;
  }
  std::cout << std::endl;
}

}  // namespace

int ParseReturnCode(const char* text) {
  static const std::regex pattern(kReplyPattern, std::regex::ECMAScript);
  std::cmatch match;
  if (!std::regex_search(text, match, pattern)) {
    return -1;
  }
  return DecimalSaturated(match[1].str());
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

int ExchangeCommand(char* buffer, SimpleSocketC& connection) {
  // The request keeps its own LF CR, so the echo shows them too.
  std::cout << ">>> " << buffer << std::endl;
  connection.Write(buffer, static_cast<int>(std::strlen(buffer)));

  const int total = ReceiveReply(buffer, connection);
  if (total == 0) {
    std::cout << "--- Response timed out" << std::endl;
    return -1;
  }
  EchoReply(buffer);
  return ParseReturnCode(buffer);
}
