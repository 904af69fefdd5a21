// The Win32 path rules: the last element removed as PathRemoveFileSpecW
// does, and the path upper-cased as typed on the command line.
#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "app/radio_link.h"
#include "platform/platform.h"

namespace {

TEST(Win32Paths, LastElementRemovedAsTheShellDoes) {
  const struct {
    std::wstring path;
    std::wstring directory;
  } rows[] = {
      {L"C:\\RADIO\\CONFIG\\MANAGER.EXE", L"C:\\RADIO\\CONFIG"},
      {L"C:\\MANAGER.EXE", L"C:\\"},
      {L"MANAGER.EXE", L""},
      {L"C:\\CONFIG MANAGER\\MANAGER.EXE", L"C:\\CONFIG MANAGER"},
      {L"CFG\\MANAGER.EXE", L"CFG"},
      // Forward slashes, as typed by someone used to other systems, are
      // read as backslashes.
      {L"C:/CM/CM.EXE", L"C:\\CM"},
      {L"C:/CM.EXE", L"C:\\"},
      {L"C:\\RADIO/CONFIG/MANAGER.EXE", L"C:\\RADIO\\CONFIG"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(platform::RemoveLastPathElement(row.path), row.directory);
  }
}

// On Windows the file system does not tell case apart, so the path is
// upper-cased like every other value of the command line.
TEST(Win32Paths, ManagerPathIsUpperCasedLikeEverythingElse) {
  const wchar_t* const argv[] = {L"Quennwick", L"/ip",
                                 L"h",         L"/reboot",
                                 L"n",         L"c:\\Tools\\caf\u00e9.exe"};
  RadioLinkC radioLink;
  ASSERT_EQ(ParseCommandLine(6, argv, radioLink), 0);
  EXPECT_EQ(radioLink.configManagerPath, L"C:\\TOOLS\\CAF\u00e9.EXE");
}

}  // namespace
