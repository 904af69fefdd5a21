// The device simulator as a process beside a test, on a loopback address
// picked when it starts: one that another test run holds is passed over.
#ifndef QUENNWICK_TESTS_SUPPORT_SIMULATOR_PROCESS_H
#define QUENNWICK_TESTS_SUPPORT_SIMULATOR_PROCESS_H

#include <memory>
#include <string>
#include <vector>

#include "tests/support/background_program.h"

class SimulatorProcess {
 public:
  // Starts `simulator --address ADDRESS flags...`, at most kAddressTries
  // times, until it listens or fails for another reason than an address in
  // use.
  SimulatorProcess(const std::string& simulator,
                   const std::vector<std::string>& flags);

  bool Listening() const { return listening; }
  const std::string& Address() const { return address; }
  BackgroundProgram& Program() { return *program; }

 private:
  std::unique_ptr<BackgroundProgram> program;
  std::string address;
  bool listening = false;
};

#endif  // QUENNWICK_TESTS_SUPPORT_SIMULATOR_PROCESS_H
