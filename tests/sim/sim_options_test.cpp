#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SimOptions, DefaultsAndEveryFlag) {
  sim::SimOptions defaults;
  std::string problem;
  ASSERT_TRUE(sim::ParseSimOptions({}, defaults, problem));
  EXPECT_EQ(defaults.address, "127.0.0.1");
  EXPECT_EQ(defaults.connections, 0);
  EXPECT_FALSE(defaults.behaviour.needsRadioModel);
  EXPECT_FALSE(defaults.start.serviceMode);

  sim::SimOptions options;
  ASSERT_TRUE(sim::ParseSimOptions(
      {"--address", "127.0.4.9", "--connections", "2", "--log", "l", "--replay",
       "r", "--needs-model", "--radio-at-115200", "--test-fails",
       "--left-prepared", "--fault", "112=silent", "--fault", "30166#1=code:4"},
      options, problem))
      << problem;
  EXPECT_EQ(options.address, "127.0.4.9");
  EXPECT_EQ(options.connections, 2);
  EXPECT_EQ(options.logPath, "l");
  EXPECT_EQ(options.replayPath, "r");
  EXPECT_TRUE(options.behaviour.needsRadioModel);
  EXPECT_TRUE(options.behaviour.radioKeepsItsRate);
  EXPECT_TRUE(options.behaviour.connectionTestFails);
  EXPECT_EQ(sim::DescribeState(options.start),
            "rcl=38400 radio-port=38400 radio=38400 model=none service=on "
            "forwarding=on reboots=0");
  ASSERT_EQ(options.faults.size(), 2U);
  EXPECT_EQ(options.faults[1].occurrence, 1);
}

TEST(SimOptions, BadCommandLinesSayWhy) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"--address"},
      {"--connections", "0"},
      {"--connections", "x"},
      {"--connections", "2x"},
      {"--fault", "112"},
      {"127.0.0.1"},
  };
  for (const auto& arguments : bad) {
    SCOPED_TRACE(arguments.front());
    sim::SimOptions options;
    std::string problem;
    EXPECT_FALSE(sim::ParseSimOptions(arguments, options, problem));
    EXPECT_NE(problem.find(arguments.front()), std::string::npos) << problem;
  }
}

}  // namespace
