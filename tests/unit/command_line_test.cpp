#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/radio_link.h"
#include "platform/platform.h"
#include "tests/support/case_name.h"

namespace {

struct Settings {
  std::wstring deviceAddress;
  bool rebootAfterwards = false;
  bool force = false;
  std::wstring radioDeviceName;
  std::wstring configManagerPath;  // where the file system tells case apart
  std::wstring upperCasedPath;     // where it does not, as on Windows
};

struct Case {
  const char* name;
  std::vector<std::wstring> arguments;  // after the program's name
  int result;
  Settings settings;  // compared only when result is 0
};

const Case kCases[] = {
    {"NoArguments", {}, -1, {}},
    {"Minimal",
     {L"/ip", L"192.0.2.10", L"/reboot", L"y", L"c:\\tools\\cfg.exe"},
     0,
     {L"192.0.2.10", true, false, L"", L"c:\\tools\\cfg.exe",
      L"C:\\TOOLS\\CFG.EXE"}},
    {"AnyOrderAnyCase",
     {L"c:\\tools\\cfg.exe", L"/Reboot", L"N", L"/FORCE", L"/iP", L"devicehost",
      L"/DEVICE", L"oem22"},
     0,
     {L"DEVICEHOST", false, true, L"Satel OEM22", L"c:\\tools\\cfg.exe",
      L"C:\\TOOLS\\CFG.EXE"}},
    {"PathKeepsItsCase",
     {L"/ip", L"h", L"/reboot", L"n", L"/opt/Radio/ConfigManager"},
     0,
     {L"H", false, false, L"", L"/opt/Radio/ConfigManager",
      L"/OPT/RADIO/CONFIGMANAGER"}},
    {"Oem20",
     {L"/device", L"oem20", L"/ip", L"h", L"/reboot", L"n", L"p"},
     0,
     {L"H", false, false, L"Satel OEM20", L"p", L"P"}},
    {"AddressMissing", {L"/reboot", L"y", L"cfg"}, -1, {}},
    {"RebootMissing", {L"/ip", L"h", L"cfg"}, -1, {}},
    {"PathMissing", {L"/ip", L"h", L"/reboot", L"y"}, -1, {}},
    {"ValueMissingAtEnd", {L"/ip", L"h", L"cfg", L"/reboot"}, -1, {}},
    {"ValueBeginsWithSlash",
     {L"/ip", L"/reboot", L"y", L"c:\\cfg.exe"},
     -1,
     {}},
    {"EmptyAddress", {L"/ip", L"", L"/reboot", L"y", L"cfg"}, -1, {}},
    {"EmptyReboot", {L"/ip", L"h", L"/reboot", L"", L"cfg"}, -1, {}},
    {"EmptyDeviceAccepted",
     {L"/ip", L"h", L"/reboot", L"y", L"/device", L"", L"cfg"},
     0,
     {L"H", true, false, L"", L"cfg", L"CFG"}},
    {"EmptyPositionalIsThePath",
     {L"/ip", L"h", L"/reboot", L"y", L""},
     0,
     {L"H", true, false, L"", L"", L""}},
    {"RebootYes", {L"/ip", L"h", L"/reboot", L"yes", L"cfg"}, -1, {}},
    {"RebootUpperY",
     {L"/ip", L"h", L"/reboot", L"Y", L"cfg"},
     0,
     {L"H", true, false, L"", L"cfg", L"CFG"}},
    {"UnknownModelKeepsEarlierOne",
     {L"/device", L"oem20", L"/device", L"OEM21", L"/ip", L"h", L"/reboot",
      L"y", L"cfg"},
     0,
     {L"H", true, false, L"Satel OEM20", L"cfg", L"CFG"}},
    {"DeviceConsumesThePath",
     {L"/device", L"c:\\cfg.exe", L"/ip", L"h", L"/reboot", L"y"},
     -1,
     {}},
    {"ForceTakesNoValue",
     {L"/force", L"y", L"/ip", L"h", L"/reboot", L"n"},
     0,
     {L"H", false, true, L"", L"y", L"Y"}},
    {"LaterOptionsReplaceEarlier",
     {L"/ip", L"a", L"/reboot", L"y", L"/ip", L"b", L"/reboot", L"n", L"/force",
      L"/force", L"cfg"},
     0,
     {L"B", false, true, L"", L"cfg", L"CFG"}},
    {"SecondPositional",
     {L"/ip", L"h", L"/reboot", L"y", L"cfg", L"other"},
     -1,
     {}},
    {"NotQuiteAnOptionIsThePath",
     {L"/ip=192.0.2.10", L"/ip", L"h", L"/reboot", L"y"},
     0,
     {L"H", true, false, L"", L"/ip=192.0.2.10", L"/IP=192.0.2.10"}},
    {"TwoNotQuiteOptions",
     {L"/ip=1", L"/x", L"/ip", L"h", L"/reboot", L"y"},
     -1,
     {}},
    {"OnlyAToZChange",
     {L"/ip", L"h\u00e9st9", L"/reboot", L"y", L"/opt/caf\u00e9/cfg2"},
     0,
     {L"H\u00e9ST9", true, false, L"", L"/opt/caf\u00e9/cfg2",
      L"/OPT/CAF\u00e9/CFG2"}},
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
