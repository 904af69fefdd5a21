#include <gtest/gtest.h>

#include <string>

#include "link/command_exchange.h"
#include "tests/support/case_name.h"

namespace {

struct Case {
  const char* name;
  std::string reply;
  int code;
};

const Case kCases[] = {
    {"Accepted", "%R1P,0,0:0\r\n", 0},
    {"AcceptedNoLineEnd", "%R1P,0,0:0", 0},
    {"TextBeforePrefix", "xyz%R1P,0,0:7", 7},
    {"TextAfterCode", "%R1P,0,0:12abc", 12},
    {"FurtherFields", "%R1P,4,1:5,27,ABC", 5},
    {"LeadingZeros", "%R1P,0,0:007", 7},
    {"LeftmostOfTwo", "%R1P,0,0:0\r\n%R1P,0,0:5\r\n", 0},
    {"MalformedBeforeGood", "%R1P,0,0:\r\n%R1P,0,0:3\r\n", 3},
    {"NoDigitAfterColon", "%R1P,0,0:", -1},
    {"MinusSign", "%R1P,0,0:-2", -1},
    {"LowerCasePrefix", "%r1p,0,0:0", -1},
    {"NoPrefix", "0,0:0", -1},
    {"Empty", "", -1},
    {"MissingSecondNumber", "%R1P,0,:0", -1},
    {"LargestCode", "%R1P,0,0:2147483647", 2147483647},
    {"CodeAbove32Bits", "%R1P,0,0:4294967296", 2147483647},
    {"CodeFarAbove32Bits", "%R1P,0,0:99999999999999999999", 2147483647},
    {"ManyZerosStillZero", "%R1P,0,0:000000000000000000000000", 0},
    {"FieldsRunToLineEnd", "%R1P,1,2:9,\r\n,x", 9},
};

class ReplyRecognitionTest : public testing::TestWithParam<Case> {};

TEST_P(ReplyRecognitionTest, FindsTheReturnCode) {
  EXPECT_EQ(ParseReturnCode(GetParam().reply.c_str()), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyRecognitionTest, testing::ValuesIn(kCases),
                         CaseName());

// The longest reply the buffer can hold, made of the pattern's own pieces,
// must neither exhaust the matcher nor be misread.
TEST(ReplyRecognition, LongestReplyOfRepeatedFields) {
  std::string reply = "%R1P,0,0:4";
  while (reply.size() < kCommandBufferSize - 1) {
    reply += ",";
  }
  EXPECT_EQ(ParseReturnCode(reply.c_str()), 4);
}

}  // namespace
