#include "tests/support/simulator_process.h"

#include "tests/support/loopback_address.h"

SimulatorProcess::SimulatorProcess(const std::string& simulator,
                                   const std::vector<std::string>& flags) {
  // The address is known only once the simulator has started on it.
  // cppcheck-suppress useInitializationList
  address = OnAFreeAddress([&](const std::string& candidate) {
    std::vector<std::string> arguments = {"--address", candidate};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    program = std::make_unique<BackgroundProgram>(simulator, arguments);
    listening = program->AwaitOutput("quennwick-sim: listening on");
    return !listening && program->Output().find("Address already in use") !=
                             std::string::npos;
  });
}
