#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/radio_link.h"
#include "platform/platform.h"
#include "tests/support/case_name.h"

namespace {

// Every field has its initializer, so that GCC sees a left-out field as
// meant: false or empty.
struct Settings {
  std::wstring deviceAddress{};
  bool rebootAfterwards = false;
  bool force = false;
  std::wstring radioDeviceName{};
  std::wstring configManagerPath{};  // where the file system tells case apart
  std::wstring upperCasedPath{};     // where it does not, as on Windows
};

struct Case {
  const char* name;
  std::vector<std::wstring> arguments{};  // after the program's name
  int result = 0;
  Settings settings{};  // compared only when result is 0
};

const Case kCases[] = {
    {.name = "NoArguments", .result = -1},
    {.name = "Minimal",
     .arguments = {L"/ip", L"192.0.2.10", L"/reboot", L"y",
                   L"c:\\tools\\cfg.exe"},
     .result = 0,
     .settings = {.deviceAddress = L"192.0.2.10",
                  .rebootAfterwards = true,
                  .configManagerPath = L"c:\\tools\\cfg.exe",
                  .upperCasedPath = L"C:\\TOOLS\\CFG.EXE"}},
    {.name = "AnyOrderAnyCase",
     .arguments = {L"c:\\tools\\cfg.exe", L"/Reboot", L"N", L"/FORCE", L"/iP",
                   L"devicehost", L"/DEVICE", L"oem22"},
     .result = 0,
     .settings = {.deviceAddress = L"DEVICEHOST",
                  .force = true,
                  .radioDeviceName = L"Satel OEM22",
                  .configManagerPath = L"c:\\tools\\cfg.exe",
                  .upperCasedPath = L"C:\\TOOLS\\CFG.EXE"}},
    {.name = "PathKeepsItsCase",
     .arguments = {L"/ip", L"h", L"/reboot", L"n", L"/opt/Radio/ConfigManager"},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .configManagerPath = L"/opt/Radio/ConfigManager",
                  .upperCasedPath = L"/OPT/RADIO/CONFIGMANAGER"}},
    {.name = "Oem20",
     .arguments = {L"/device", L"oem20", L"/ip", L"h", L"/reboot", L"n", L"p"},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .radioDeviceName = L"Satel OEM20",
                  .configManagerPath = L"p",
                  .upperCasedPath = L"P"}},
    {.name = "AddressMissing",
     .arguments = {L"/reboot", L"y", L"cfg"},
     .result = -1},
    {.name = "RebootMissing",
     .arguments = {L"/ip", L"h", L"cfg"},
     .result = -1},
    {.name = "PathMissing",
     .arguments = {L"/ip", L"h", L"/reboot", L"y"},
     .result = -1},
    {.name = "ValueMissingAtEnd",
     .arguments = {L"/ip", L"h", L"cfg", L"/reboot"},
     .result = -1},
    {.name = "ValueBeginsWithSlash",
     .arguments = {L"/ip", L"/reboot", L"y", L"c:\\cfg.exe"},
     .result = -1},
    {.name = "EmptyAddress",
     .arguments = {L"/ip", L"", L"/reboot", L"y", L"cfg"},
     .result = -1},
    {.name = "EmptyReboot",
     .arguments = {L"/ip", L"h", L"/reboot", L"", L"cfg"},
     .result = -1},
    {.name = "EmptyDeviceAccepted",
     .arguments = {L"/ip", L"h", L"/reboot", L"y", L"/device", L"", L"cfg"},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .rebootAfterwards = true,
                  .configManagerPath = L"cfg",
                  .upperCasedPath = L"CFG"}},
    {.name = "EmptyPositionalIsThePath",
     .arguments = {L"/ip", L"h", L"/reboot", L"y", L""},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .rebootAfterwards = true,
                  .configManagerPath = L"",
                  .upperCasedPath = L""}},
    {.name = "RebootYes",
     .arguments = {L"/ip", L"h", L"/reboot", L"yes", L"cfg"},
     .result = -1},
    {.name = "RebootUpperY",
     .arguments = {L"/ip", L"h", L"/reboot", L"Y", L"cfg"},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .rebootAfterwards = true,
                  .configManagerPath = L"cfg",
                  .upperCasedPath = L"CFG"}},
    {.name = "UnknownModelKeepsEarlierOne",
     .arguments = {L"/device", L"oem20", L"/device", L"OEM21", L"/ip", L"h",
                   L"/reboot", L"y", L"cfg"},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .rebootAfterwards = true,
                  .radioDeviceName = L"Satel OEM20",
                  .configManagerPath = L"cfg",
                  .upperCasedPath = L"CFG"}},
    {.name = "DeviceConsumesThePath",
     .arguments = {L"/device", L"c:\\cfg.exe", L"/ip", L"h", L"/reboot", L"y"},
     .result = -1},
    {.name = "ForceTakesNoValue",
     .arguments = {L"/force", L"y", L"/ip", L"h", L"/reboot", L"n"},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .force = true,
                  .configManagerPath = L"y",
                  .upperCasedPath = L"Y"}},
    {.name = "LaterOptionsReplaceEarlier",
     .arguments = {L"/ip", L"a", L"/reboot", L"y", L"/ip", L"b", L"/reboot",
                   L"n", L"/force", L"/force", L"cfg"},
     .result = 0,
     .settings = {.deviceAddress = L"B",
                  .force = true,
                  .configManagerPath = L"cfg",
                  .upperCasedPath = L"CFG"}},
    {.name = "SecondPositional",
     .arguments = {L"/ip", L"h", L"/reboot", L"y", L"cfg", L"other"},
     .result = -1},
    {.name = "NotQuiteAnOptionIsThePath",
     .arguments = {L"/ip=192.0.2.10", L"/ip", L"h", L"/reboot", L"y"},
     .result = 0,
     .settings = {.deviceAddress = L"H",
                  .rebootAfterwards = true,
                  .configManagerPath = L"/ip=192.0.2.10",
                  .upperCasedPath = L"/IP=192.0.2.10"}},
    {.name = "TwoNotQuiteOptions",
     .arguments = {L"/ip=1", L"/x", L"/ip", L"h", L"/reboot", L"y"},
     .result = -1},
    {.name = "OnlyAToZChange",
     .arguments = {L"/ip", L"h\u00e9st9", L"/reboot", L"y",
                   L"/opt/caf\u00e9/cfg2"},
     .result = 0,
     .settings = {.deviceAddress = L"H\u00e9ST9",
                  .rebootAfterwards = true,
                  .configManagerPath = L"/opt/caf\u00e9/cfg2",
                  .upperCasedPath = L"/OPT/CAF\u00e9/CFG2"}},
};

class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ParsesAsTheOptionsDefine) {
  const Case& c = GetParam();
  std::vector<const wchar_t*> argv(c.arguments.size() + 1, L"Quennwick");
  std::transform(c.arguments.begin(), c.arguments.end(), argv.begin() + 1,
                 [](const std::wstring& argument) { return argument.c_str(); });
  RadioLinkC radioLink;
  EXPECT_EQ(
      ParseCommandLine(static_cast<int>(argv.size()), argv.data(), radioLink),
      c.result);
  if (c.result != 0) {
    return;
  }
  EXPECT_EQ(radioLink.deviceAddress, c.settings.deviceAddress);
  EXPECT_EQ(radioLink.rebootAfterwards, c.settings.rebootAfterwards);
  EXPECT_EQ(radioLink.force, c.settings.force);
  EXPECT_EQ(radioLink.radioDeviceName, c.settings.radioDeviceName);
  EXPECT_EQ(radioLink.configManagerPath, platform::PathKeepsCase()
                                             ? c.settings.configManagerPath
                                             : c.settings.upperCasedPath);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
