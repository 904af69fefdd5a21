#include "sim/sim_options.h"

#include <limits>

#include "sim/whole_number.h"

namespace sim {

const char* const kUsageText =
    "usage: quennwick-sim [--help] [--version]\n"
    "                     [--address ADDRESS] [--connections N] [--log FILE]\n"
    "                     [--needs-model] [--radio-at-115200] [--test-fails]\n"
    "                     [--left-prepared]\n"
    "                     [--fault MATCH[#N]=ACTION]... [--replay FILE]";

bool ParseSimOptions(const std::vector<std::string>& arguments,
                     SimOptions& options, std::string& problem) {
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& flag = arguments[at];
    if (flag == "--needs-model") {
      options.behaviour.needsRadioModel = true;
      continue;
    }
    if (flag == "--radio-at-115200") {
      options.behaviour.radioKeepsItsRate = true;
      continue;
    }
    if (flag == "--help") {
      options.showHelp = true;
      continue;
    }
    if (flag == "--version") {
      options.showVersion = true;
      continue;
    }
    if (flag == "--left-prepared") {
      options.start = LeftPrepared();
      continue;
    }
    if (flag == "--test-fails") {
      options.behaviour.connectionTestFails = true;
      continue;
    }
    const bool takesValue = flag == "--address" || flag == "--connections" ||
                            flag == "--log" || flag == "--fault" ||
                            flag == "--replay";
    if (!takesValue) {
      problem = "unknown flag: " + flag;
      return false;
    }
    if (at + 1 == arguments.size()) {
      problem = flag + " needs a value";
      return false;
    }
    const std::string& value = arguments[++at];
    if (value.empty() && (flag == "--log" || flag == "--replay")) {
      problem = flag + " needs a file name";
      return false;
    }
    if (flag == "--address") {
      options.address = value;
    } else if (flag == "--log") {
      options.logPath = value;
    } else if (flag == "--replay") {
      options.replayPath = value;
    } else if (flag == "--connections") {
      const auto count = WholeNumber(value, std::numeric_limits<int>::max());
      if (!count || *count < 1) {
        problem = "--connections needs a whole number of at least 1: " + value;
        return false;
      }
      options.connections = *count;
    } else {
      auto fault = ParseFault(value);
      if (!fault) {
        problem = "bad --fault value: " + value;
        return false;
      }
      options.faults.push_back(std::move(*fault));
    }
  }
  return true;
}

}  // namespace sim
