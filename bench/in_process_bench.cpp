// The tool's own work per call, without the network: recognising a reply
// and forming a request.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "link/command_exchange.h"
#include "link/device_commands.h"

namespace {

void CopyReply(char* buffer, const std::string& reply) {
  std::memcpy(buffer, reply.c_str(), reply.size() + 1);
}

// The loop over `state` changes it; cppcheck does not see that.
// cppcheck-suppress constParameterCallback
void ReplyRecognition(benchmark::State& state, const std::string& reply) {
  char buffer[kCommandBufferSize];
  CopyReply(buffer, reply);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseReturnCode(buffer));
  }
}

BENCHMARK_CAPTURE(ReplyRecognition, accepted, std::string("%R1P,0,0:0\r\n"));
BENCHMARK_CAPTURE(ReplyRecognition, with_fields,
                  std::string("%R1P,0,0:0,1,22,333\r\n"));
BENCHMARK_CAPTURE(ReplyRecognition, garbage_499_bytes, std::string(499, '#'));
BENCHMARK_CAPTURE(ReplyRecognition, reply_after_489_bytes,
                  std::string(487, '#') + "%R1P,0,0:0\r\n");

void RequestForming(benchmark::State& state) {
  char buffer[kCommandBufferSize];
  for (auto _ : state) {
    device_commands::SetPortBaudRate(buffer, device_commands::kRclPort,
                                     device_commands::kRate38400,
                                     device_commands::LastFlag::kOne);
    benchmark::DoNotOptimize(buffer);
    device_commands::SetRadioDevice(buffer, device_commands::kInternalRadioPort,
                                    "Satel OEM22");
    benchmark::DoNotOptimize(buffer);
  }
  // Two requests per iteration.
  state.SetItemsProcessed(2 * state.iterations());
}

BENCHMARK(RequestForming);

}  // namespace

BENCHMARK_MAIN();
