// One exchange, and one after it on what is left of the connection, against
// a scripted device whose reply comes in random pieces at random times and
// may end in a close, a reset, or a failed send. The input is the script:
//   shape byte (ending, failed send), ending delay, then per piece:
//   length byte, delay byte (20 ms steps after the piece before), bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "link/command_exchange.h"
#include "link/simple_socket.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_platform.h"

namespace {

const char kRequest[] = "%R1Q,30169:0,8,1";
const std::string kRequestEcho = std::string(">>> ") + kRequest + "\n\r\n";

struct Script {
  fake::Response response;
  std::string allBytes;  // every piece, in order
  unsigned lastArrivalMs = 0;
};

Script ReadScript(FuzzInput& input) {
  Script script;
  const std::uint8_t shape = input.Byte();
  script.response.ending = static_cast<fake::Ending>(shape % 3);
  script.response.sendFails = shape / 3 % 16 == 15;
  script.response.endingDelayMs = input.Byte() * 20U;
  unsigned atMs = 0;
  while (!input.Done() && script.response.segments.size() < 64) {
    const std::size_t length = 1 + input.Byte() * 4U;
    atMs += input.Byte() * 20U;
    const std::string bytes = input.Bytes(length);
    if (bytes.empty()) {
      break;
    }
    script.response.segments.push_back({bytes, atMs});
    script.allBytes += bytes;
    script.lastArrivalMs = atMs;
  }
  // A device that stays connected and silent is waited for forever, by
  // design; that is no script for a fuzzer.
  if (script.response.segments.empty() &&
      script.response.ending == fake::Ending::kStaysOpen) {
    script.response.ending = fake::Ending::kPeerCloses;
  }
  script.lastArrivalMs =
      std::max(script.lastArrivalMs, script.response.endingDelayMs);
  return script;
}

// ExchangeCommand with its echo caught. `threw`: a SocketExceptionC came.
int Exchange(SimpleSocketC& connection, char* buffer, std::string& echo,
             bool& threw) {
  fake::TheDevice().standardOutput.clear();
  std::strcpy(buffer, kRequest);
  std::strcat(buffer, "\n\r");
  int code = 0;
  threw = false;
  try {
    code = ExchangeCommand(buffer, connection);
  } catch (const SocketExceptionC&) {
    threw = true;
  }
  echo = fake::TheDevice().standardOutput;
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzInput input(data, size);
  fake::Reset();
  const Script script = ReadScript(input);
  fake::TheDevice().Answer(kRequest, script.response);

  SimpleSocketC connection;
  FUZZ_CHECK(connection.Connect(L"device") == 0);
  char buffer[kCommandBufferSize] = {};
  std::string echo;
  bool threw = false;
  const int code = Exchange(connection, buffer, echo, threw);

  // Only a failed send ends in the exception, within the same exchange.
  FUZZ_CHECK(threw == script.response.sendFails);
  FUZZ_CHECK(echo.compare(0, kRequestEcho.size(), kRequestEcho) == 0);
  if (!threw) {
    const std::string reply(buffer);
    if (echo == kRequestEcho + "--- Response timed out\n") {
      FUZZ_CHECK(code == -1);
    } else {
      FUZZ_CHECK(echo == kRequestEcho + "<<< " + reply + "\n");
      FUZZ_CHECK(code == ParseReturnCode(buffer));
      // What was gathered is the beginning of what the device sent.
      FUZZ_CHECK(!reply.empty() || script.allBytes.starts_with('\0'));
      FUZZ_CHECK(script.allBytes.compare(0, reply.size(), reply) == 0);
    }
    FUZZ_CHECK(reply.size() <= kCommandBufferSize - 1);
    FUZZ_CHECK(code >= -1);
    // One wait per piece at most, and one more after the last.
    const long long bound =
        script.lastArrivalMs +
        1000LL * static_cast<long long>(script.response.segments.size() + 2);
    FUZZ_CHECK(fake::TheDevice().nowMs <= bound);
  }

  // The next exchange finds the connection as the first one left it.
  const bool open = connection.socketHandle != platform::kInvalidSocket;
  Exchange(connection, buffer, echo, threw);
  FUZZ_CHECK(threw == !open);
  fake::Reset();
  return 0;
}
