#include "sim/text_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEscapes, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    all += static_cast<char>(byte);
  }
  const std::string escaped = sim::EscapeText(all);
  EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(sim::UnescapeText(escaped), all);
}

TEST(TextEscapes, NamedEscapesAndHex) {
  EXPECT_EQ(sim::EscapeText(std::string("a\\\r\n\t\0\x7F\xE9", 8)),
            "a\\\\\\r\\n\\t\\0\\x7F\\xE9");
  EXPECT_EQ(sim::UnescapeText("%R1P,0,0:0\\r\\n\\x41\\x0a"),
            "%R1P,0,0:0\r\nA\n");
}

TEST(TextEscapes, BrokenEscapesGiveNothing) {
  for (const char* text : {"\\", "ab\\", "\\q", "\\x", "\\x4", "\\xG1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(sim::UnescapeText(text));
  }
}

}  // namespace
