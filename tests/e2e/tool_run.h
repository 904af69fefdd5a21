// A run of the tool as the scenario runner makes it: in a process group of
// its own, its output gathered, and a planned stop sent to the tool's
// process alone when its moment comes. The runner's own group is CTest's,
// which its other tests share.
#ifndef QUENNWICK_TESTS_E2E_TOOL_RUN_H
#define QUENNWICK_TESTS_E2E_TOOL_RUN_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

// A stop that the runner sends once `moment` says that its time has come,
// given the time since the start: `signal`, or, when `trigger` names a
// file, that file, which makes the close driver close the console.
struct PlannedStop {
  int signal = 0;
  std::string trigger;
  std::function<bool(std::chrono::steady_clock::duration)> moment;
  std::string awaited;  // "the device had received 2 requests"
};

struct ToolRun {
  ProgramResult result;
  bool stopSent = false;
  std::string stopMissed;  // why a planned stop was not sent
};

// RunProgram's run, with `stop`, when there is one, sent once its moment
// comes, or its trigger file written; a stop whose moment has not come
// within 60 s, or before the tool ended, is not sent, and `stopMissed`
// says why.
ToolRun RunTool(const std::string& program,
                const std::vector<std::string>& arguments,
                const PlannedStop* stop);

#endif  // QUENNWICK_TESTS_E2E_TOOL_RUN_H
