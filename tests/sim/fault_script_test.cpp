#include "sim/fault_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = sim::FaultAction::Kind;

TEST(FaultParsing, EachActionWithItsValues) {
  const auto code = sim::ParseFault("30166#2=code:5");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->command, 30166U);
  EXPECT_EQ(code->occurrence, 2);
  EXPECT_EQ(code->action.kind, Kind::kCode);
  EXPECT_EQ(code->action.code, 5);

  const auto raw = sim::ParseFault("%R1Q,30169:1,8,1=raw:x\\r\\n");
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->command);
  EXPECT_EQ(raw->requestText, "%R1Q,30169:1,8,1");
  EXPECT_EQ(raw->occurrence, 0);
  EXPECT_EQ(raw->action.kind, Kind::kRaw);
  EXPECT_EQ(raw->action.text, "x\r\n");

  const auto split = sim::ParseFault("112=split:4:1500");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->action.kind, Kind::kSplit);
  EXPECT_EQ(split->action.size, 4U);
  EXPECT_EQ(split->action.milliseconds, 1500);

  const auto oversize = sim::ParseFault("112=oversize:600");
  ASSERT_TRUE(oversize);
  EXPECT_EQ(oversize->action.kind, Kind::kOversize);
  EXPECT_EQ(oversize->action.size, 600U);

  const auto delay = sim::ParseFault("112=delay:2500");
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->action.kind, Kind::kDelay);
  EXPECT_EQ(delay->action.milliseconds, 2500);

  EXPECT_EQ(sim::ParseFault("112=silent")->action.kind, Kind::kSilent);
  EXPECT_EQ(sim::ParseFault("112=reset")->action.kind, Kind::kReset);
}

TEST(FaultParsing, MalformedSpecsAreRejected) {
  for (const char* description : {"",
                                  "112",
                                  "=code:1",
                                  "112=",
                                  "112=code",
                                  "112=code:",
                                  "112=code:-1",
                                  "112=code:x",
                                  "112=code:99999999999",
                                  "112#0=code:1",
                                  "112#=code:1",
                                  "112#x=code:1",
                                  "112=silent:1",
                                  "112=split:4",
                                  "112=split:0:10",
                                  "112=split:4:-1",
                                  "112=delay:600001",
                                  "112=raw:\\q",
                                  "112=boom",
                                  "99999999999=code:1"}) {
    SCOPED_TRACE(description);
    EXPECT_FALSE(sim::ParseFault(description));
  }
}

std::vector<bool> HitsOver(sim::FaultScript& script,
                           const std::vector<std::string>& frames) {
  std::vector<bool> hits;
  // The script counts what it sees, so the frames go in strictly in order,
  // which std::transform does not promise.
  for (const std::string& frame : frames) {
    // cppcheck-suppress useStlAlgorithm
    hits.push_back(script.Hit(frame, sim::ParseRequest(frame)).has_value());
  }
  return hits;
}

TEST(FaultScript, OccurrenceCountsOnlyMatchingRequests) {
  sim::FaultScript script;
  script.Add(*sim::ParseFault("30166#2=code:5"));
  EXPECT_EQ(HitsOver(script, {"%R1Q,30166:1,1", "%R1Q,30169:1,8,0",
                              "%R1Q,30166:1,1", "%R1Q,30166:1,1"}),
            (std::vector<bool>{false, false, true, false}));
}

TEST(FaultScript, TextMatchesTheWholeRequestOnly) {
  sim::FaultScript script;
  script.Add(*sim::ParseFault("%R1Q,30169:1,8,1=code:5"));
  EXPECT_EQ(HitsOver(script, {"%R1Q,30169:0,8,1", "%R1Q,30169:1,8,1",
                              "%R1Q,30169:1,8,10", "%R1Q,30169:1,8,1"}),
            (std::vector<bool>{false, true, false, true}));
}

TEST(FaultScript, FirstFaultWinsButEveryMatchingFaultCounts) {
  sim::FaultScript script;
  script.Add(*sim::ParseFault("112#1=code:1"));
  script.Add(*sim::ParseFault("112#2=code:2"));
  script.Add(*sim::ParseFault("112#1=code:3"));
  const auto reboot = sim::ParseRequest("%R1Q,112:2");
  EXPECT_EQ(script.Hit("%R1Q,112:2", reboot)->code, 1);
  EXPECT_EQ(script.Hit("%R1Q,112:2", reboot)->code, 2);
  EXPECT_FALSE(script.Hit("%R1Q,112:2", reboot));
}

TEST(FaultScript, CommandNumberNeverMatchesAMalformedFrame) {
  sim::FaultScript script;
  script.Add(*sim::ParseFault("112=code:1"));
  EXPECT_EQ(HitsOver(script, {"%R1Q,112:", "112", "%R1Q,112:2"}),
            (std::vector<bool>{false, false, true}));
}

}  // namespace
