#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/wide_text.h"

namespace {

TEST(RemoveLastPathElement, KeepsTheDirectory) {
  struct Row {
    const wchar_t* path;
    const wchar_t* directory;
  };
  const Row rows[] = {
      {L"/opt/cfg/manager", L"/opt/cfg"},
      {L"/manager", L"/"},
      {L"manager", L""},
      {L"cfg/manager", L"cfg"},
      {L"/opt/my cfg/the manager", L"/opt/my cfg"},
      {L"", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::BytesFromWide(row.path));
    EXPECT_EQ(platform::RemoveLastPathElement(row.path), row.directory);
  }
}

// Whatever bytes were typed, the path must name the same file again.
TEST(WideText, AnyBytesComeBackUnchanged) {
  const std::string inputs[] = {
      "/opt/caf\xc3\xa9/cfg",    // valid UTF-8
      "/opt/caf\xe9/cfg",        // Latin-1, not UTF-8
      "\xed\xb2\x80",            // an encoded surrogate
      "\xc0\xaf",                // an overlong slash
      "\xf4\x90\x80\x80",        // past U+10FFFF
      "end\xe2\x82",             // cut short
      "\xf0\x9f\x93\xbb radio",  // four bytes
      std::string("\x80\xff", 2),
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(platform::BytesFromWide(platform::WideFromBytes(input)), input);
  }
}

TEST(WideText, ValidUtf8BecomesItsCharacters) {
  EXPECT_EQ(platform::WideFromBytes("caf\xc3\xa9"), L"caf\u00e9");
  EXPECT_EQ(platform::WideFromBytes("\xf0\x9f\x93\xbb"),
            std::wstring(1, static_cast<wchar_t>(0x1F4FB)));
}

}  // namespace
