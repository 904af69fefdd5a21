// The Win32 path rule, as PathRemoveFileSpecW applies it.
#include <gtest/gtest.h>

#include <string>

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
  };
  for (const auto& row : rows) {
    EXPECT_EQ(platform::RemoveLastPathElement(row.path), row.directory);
  }
}

TEST(Win32Paths, PathIsUpperCasedLikeEverythingElse) {
  EXPECT_FALSE(platform::PathKeepsCase());
}

}  // namespace
