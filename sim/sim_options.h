// The simulator's command line.
#ifndef QUENNWICK_SIM_SIM_OPTIONS_H
#define QUENNWICK_SIM_SIM_OPTIONS_H

#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/fault_script.h"

namespace sim {

extern const char* const kUsageText;

struct SimOptions {
  std::string address = "127.0.0.1";
  int connections = 0;  // 0: until SIGINT or SIGTERM
  std::string logPath;  // empty: no log
  std::string replayPath;
  DeviceBehaviour behaviour;
  DeviceState start;
  std::vector<Fault> faults;
  // --help and --version: say so and end, serving nothing.
  bool showHelp = false;
  bool showVersion = false;
};

// Fills `options` from the arguments after the program's name. On a bad
// command line returns false with the reason in `problem`.
bool ParseSimOptions(const std::vector<std::string>& arguments,
                     SimOptions& options, std::string& problem);

}  // namespace sim

#endif  // QUENNWICK_SIM_SIM_OPTIONS_H
