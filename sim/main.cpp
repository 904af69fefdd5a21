// quennwick-sim: a device for Quennwick to talk to, without hardware. See
// docs/simulator.md and quennwick-sim(1) for its flags.
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/event_log.h"
#include "sim/fault_script.h"
#include "sim/replay.h"
#include "sim/responder.h"
#include "sim/server.h"
#include "sim/sim_options.h"

namespace {

constexpr int kBadCommandLine = 2;
constexpr int kCannotStart = 1;

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  sim::SimOptions options;
  std::string problem;
  if (!sim::ParseSimOptions(arguments, options, problem)) {
    std::cerr << "quennwick-sim: " << problem << "\n"
              << sim::kUsageText << std::endl;
    return kBadCommandLine;
  }
  if (options.showHelp) {
    std::cout << sim::kUsageText << "\n"
              << "The flags, the faults and the replay: man quennwick-sim"
              << std::endl;
    return 0;
  }
  if (options.showVersion) {
    std::cout << "quennwick-sim " << QUENNWICK_VERSION << std::endl;
    return 0;
  }

  // Stays empty without a replay path, and the responder then never looks for a recorded reply.
  std::optional<sim::ReplayScript> replay;
  if (!options.replayPath.empty()) {
    std::string unreadable;
    const auto output = sim::ReadReplayFile(options.replayPath, unreadable);
    if (!output) {
      std::cerr << "quennwick-sim: " << unreadable << std::endl;
      return kCannotStart;
    }
    // Has to come before the parse: FromOutput cuts a request at its line feed and would keep the
    // CR as part of the request text.
    if (sim::HasCrLfLineEnds(*output)) {
      std::cerr << "quennwick-sim: " << options.replayPath
                << " has CR LF line ends, as an editor may save it; replay "
                   "needs the output as Quennwick wrote it"
                << std::endl;
      return kCannotStart;
    }
    replay = sim::ReplayScript::FromOutput(*output);
    // Refused here, since otherwise the model would answer everything in a run that was meant as a
    // replay.
    if (!replay) {
      std::cerr << "quennwick-sim: no Quennwick output to replay in "
                << options.replayPath << std::endl;
      return kCannotStart;
    }
  }

  std::ofstream logFile;
  if (!options.logPath.empty()) {
    // One byte written and taken back: a log that takes none (a full
    // disk, /dev/full) is refused now, not found out at the end.
    logFile.open(options.logPath, std::ios::binary | std::ios::trunc);
    // The flush pushes the byte out to the file; put alone may only fill the stream's buffer and
    // so succeed on a full disk.
    if (logFile && logFile.put('\n').flush()) {
      logFile.close();
      // Truncating again drops the test byte, so the log starts empty.
      logFile.open(options.logPath, std::ios::binary | std::ios::trunc);
    } else {
      // Brings a failed write to the same check as a failed open.
      logFile.setstate(std::ios::failbit);
    }
    if (!logFile) {
      std::cerr << "quennwick-sim: cannot write the log " << options.logPath
                << std::endl;
      return kCannotStart;
    }
  }
  // Without a log path no file is open and the pointer is null. logFile is declared first, so it
  // outlives the log.
  sim::EventLog log(logFile.is_open() ? &logFile : nullptr);

  // The responder keeps a reference to this model, so the model has to be declared before it.
  sim::DeviceModel model(options.behaviour, options.start);
  sim::FaultScript faults;
  // The order of options.faults is kept, because the first fault added wins.
  for (sim::Fault& fault : options.faults) {
    faults.Add(std::move(fault));
  }
  sim::Responder responder(model, std::move(faults), std::move(replay));
  // The result is the exit status: 0 after the last connection or a stop signal, 1 when listening
  // or accepting fails.
  return sim::Serve({options.address, options.connections}, responder, log,
                    std::cout, std::cerr);
}
