#include "sim/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

struct GrammarCase {
  const char* name;
  std::string frame;
  bool parses;
};

const GrammarCase kGrammar[] = {
    {"BaudRate", "%R1Q,30169:0,8,1", true},
    {"QuotedName", "%R1Q,5120:1,\"Satel OEM22\"", true},
    {"EmptyQuotedText", "%R1Q,5120:1,\"\"", true},
    {"SingleField", "%R1Q,112:2", true},
    {"ZeroField", "%R1Q,30173:1,0", true},
    {"NoFields", "%R1Q,112:", false},
    {"NoColon", "%R1Q,112", false},
    {"ReplyPrefix", "%R1P,0,0:0", false},
    {"LowerCase", "%r1q,112:2", false},
    {"TextBefore", "x%R1Q,112:2", false},
    {"LeadingZero", "%R1Q,0112:2", false},
    {"LeadingZeroInField", "%R1Q,112:02", false},
    {"EmptyField", "%R1Q,30169:0,,1", false},
    {"TrailingComma", "%R1Q,30169:0,8,", false},
    {"TrailingReturn", "%R1Q,112:2\r", false},
    {"UnclosedQuote", "%R1Q,5120:1,\"Satel", false},
    {"TextAfterQuote", "%R1Q,5120:1,\"Satel\"x", false},
    {"Negative", "%R1Q,30169:0,-8,1", false},
    {"TenDigits", "%R1Q,1234567890:1", false},
    {"NineDigits", "%R1Q,123456789:1", true},
    {"Empty", "", false},
};

class RequestGrammarTest : public testing::TestWithParam<GrammarCase> {};

TEST_P(RequestGrammarTest, AcceptsOnlyWellFormedRequests) {
  EXPECT_EQ(sim::ParseRequest(GetParam().frame).has_value(), GetParam().parses);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestGrammarTest, testing::ValuesIn(kGrammar),
                         CaseName());

TEST(RequestGrammar, GivesCommandAndFields) {
  const auto request = sim::ParseRequest("%R1Q,5120:1,\"Satel, OEM22\"");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->command, 5120U);
  ASSERT_EQ(request->fields.size(), 2U);
  EXPECT_FALSE(request->fields[0].quoted);
  EXPECT_EQ(request->fields[0].number, 1U);
  EXPECT_TRUE(request->fields[1].quoted);
  EXPECT_EQ(request->fields[1].text, "Satel, OEM22");
}

std::vector<std::string> FramesOf(const std::vector<std::string>& chunks) {
  sim::RequestFramer framer;
  std::vector<std::string> frames;
  for (const std::string& chunk : chunks) {
    framer.Feed(chunk);
    while (auto frame = framer.NextFrame()) {
      frames.push_back(*frame);
    }
  }
  return frames;
}

TEST(RequestFramer, CutsAtLineFeedAndDropsTheReturnAfterIt) {
  EXPECT_EQ(FramesOf({"%R1Q,112:2\n\r%R1Q,30173:1,0\n\r"}),
            (std::vector<std::string>{"%R1Q,112:2", "%R1Q,30173:1,0"}));
}

TEST(RequestFramer, PiecesMakeOneFrameAndALateReturnIsStillDropped) {
  EXPECT_EQ(FramesOf({"%R1Q,1", "12:2\n", "\r%R1Q,112:2\n", "\r"}),
            (std::vector<std::string>{"%R1Q,112:2", "%R1Q,112:2"}));
}

TEST(RequestFramer, ReturnLineFeedLeavesTheReturnInTheFrame) {
  EXPECT_EQ(FramesOf({"%R1Q,112:2\r\n%R1Q,112:2\r\n"}),
            (std::vector<std::string>{"%R1Q,112:2\r", "%R1Q,112:2\r"}));
}

TEST(RequestFramer, EndlessFrameIsHandedOnInBoundedPieces) {
  const std::string flood(3 * sim::RequestFramer::kLongestFrame + 5, 'x');
  const auto frames = FramesOf({flood, "\n"});
  ASSERT_EQ(frames.size(), 4U);
  EXPECT_EQ(frames[0].size(), sim::RequestFramer::kLongestFrame);
  EXPECT_EQ(frames[3], "xxxxx");
}

TEST(RequestFramer, NothingUntilTheLineFeed) {
  EXPECT_TRUE(FramesOf({"%R1Q,112:2", "\r"}).empty());
}

}  // namespace
