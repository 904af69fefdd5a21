// Stands in for the configuration manager. It takes no arguments; the
// environment tells it what to do:
//   QUENNWICK_STAND_IN_RECORD  file to which it writes its working directory
//                              and its argument count, one per line
//   QUENNWICK_STAND_IN_EXIT    its exit code (default 0)
//   QUENNWICK_STAND_IN_ACTION  "interrupt-parent": SIGINT to its parent, as
//                              Ctrl+C would, then exit;
//                              "interrupt-self": SIGINT to itself;
//                              "terminate-self": SIGTERM to itself
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char* /*argv*/[]) {
  const std::string record = Setting("QUENNWICK_STAND_IN_RECORD");
  if (!record.empty()) {
    char here[4096] = {};
    std::ofstream out(record);
    out << (getcwd(here, sizeof(here)) != nullptr ? here : "?") << "\n"
        << argc << "\n";
  }
  const std::string action = Setting("QUENNWICK_STAND_IN_ACTION");
  if (action == "interrupt-parent") {
    kill(getppid(), SIGINT);
    // Give the signal time to reach the parent while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else if (action == "interrupt-self") {
    raise(SIGINT);
  } else if (action == "terminate-self") {
    raise(SIGTERM);
  }
  const std::string exitCode = Setting("QUENNWICK_STAND_IN_EXIT");
  return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}
