#include "link/device_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "link/command_exchange.h"
#include "tests/support/case_name.h"

namespace {

using namespace device_commands;

struct Case {
  const char* name;
  std::function<void(char*)> form;
  std::string expected;
};

const Case kCases[] = {
    {"RclTo38400", [](char* b) { SetPortBaudRate(b, 0, 8, LastFlag::kOne); },
     "%R1Q,30169:0,8,1\n\r"},
    {"RadioPortTo38400",
     [](char* b) { SetPortBaudRate(b, 1, 8, LastFlag::kOne); },
     "%R1Q,30169:1,8,1\n\r"},
    {"RadioPortTo38400Flag0",
     [](char* b) { SetPortBaudRate(b, 1, 8, LastFlag::kZero); },
     "%R1Q,30169:1,8,0\n\r"},
    {"RadioDevice", [](char* b) { SetRadioDevice(b, 1, "Satel OEM22"); },
     "%R1Q,5120:1,\"Satel OEM22\"\n\r"},
    {"ServiceOn", [](char* b) { SetServiceMode(b, ServiceMode::kOn); },
     "%R1Q,30173:1,1\n\r"},
    {"ServiceOff", [](char* b) { SetServiceMode(b, ServiceMode::kOff); },
     "%R1Q,30173:1,0\n\r"},
    {"TestConnection", [](char* b) { TestRadioConnection(b); },
     "%R1Q,30166:1,1\n\r"},
    {"StartForwarding", [](char* b) { StartPortForwarding(b); },
     "%R1Q,30164:0,1\n\r"},
    {"StopForwardingRcl", [](char* b) { StopPortForwarding(b, 0); },
     "%R1Q,30165:0,23\n\r"},
    {"StopForwardingRadio", [](char* b) { StopPortForwarding(b, 1); },
     "%R1Q,30165:1,23\n\r"},
    {"RclTo115200", [](char* b) { SetPortBaudRate(b, 0, 10, LastFlag::kOne); },
     "%R1Q,30169:0,10,1\n\r"},
    {"RadioPortTo115200",
     [](char* b) { SetPortBaudRate(b, 1, 10, LastFlag::kOne); },
     "%R1Q,30169:1,10,1\n\r"},
    {"RadioPortAndRadioTo115200",
     [](char* b) { SetPortBaudRate(b, 1, 10, LastFlag::kZero); },
     "%R1Q,30169:1,10,0\n\r"},
    {"Reboot", [](char* b) { RebootDevice(b); }, "%R1Q,112:2\n\r"},
};

class DeviceCommandsTest : public testing::TestWithParam<Case> {};

// Each request is formed over a buffer that still holds a longer reply:
// only the new request may be left as its text.
TEST_P(DeviceCommandsTest, FormsExactlyTheRequest) {
  char buffer[kCommandBufferSize];
  std::memset(buffer, 'x', sizeof(buffer) - 1);
  buffer[sizeof(buffer) - 1] = '\0';

  GetParam().form(buffer);

  EXPECT_EQ(std::string(buffer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceCommandsTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
