#include "link/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace {

struct Case {
  const char* name;
  std::string text;
  std::string shown;
};

const Case kCases[] = {
    {"PlainReplyAndItsLineEnd", "%R1P,0,0:0\r\n", "%R1P,0,0:0\r\n"},
    {"LineFeedThenCarriageReturn", "a\n\rb", "a\n\rb"},
    {"TabAndLoneLineFeed", "a\tb\nc", "a\tb\nc"},
    {"LoneCarriageReturnOverwrites", "%R1P,0,0:9\r%R1P,0,0:0",
     "%R1P,0,0:9\\x0D%R1P,0,0:0"},
    {"CarriageReturnAtTheEnd", "x\r", "x\\x0D"},
    {"TwoCarriageReturnsBeforeALineFeed", "x\r\r\n", "x\\x0D\r\n"},
    {"HiddenText", "\x1b[8mgone", "\\x1B[8mgone"},
    {"WindowTitle", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
    {"BackspaceAndDelete", "9\b0\x7f", "9\\x080\\x7F"},
    {"EightBitControlIntroducer",
     "\x9b"
     "8m",
     "\\x9B8m"},
    {"EdgesOfTheC1Range", "\x80\x9f\xa0\xff", "\\x80\\x9F\xa0\xff"},
    {"BackslashStaysAsItIs", "a\\x1Bb", "a\\x1Bb"},
    {"Empty", "", ""},
};

class TerminalTextTest : public testing::TestWithParam<Case> {};

TEST_P(TerminalTextTest, ShowsControlBytesEscaped) {
  EXPECT_EQ(TerminalSafeText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalTextTest, testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
