// A run whose console window is closed, as wine cannot close one: the
// tool's whole job runs on a thread, as in Quennwick.exe, and once the
// trigger file exists this process does what a closed console makes the
// tool do, which ends it once the restore has been handed over.
//   quennwick_close_driver QUENNWICK.EXE TRIGGER-FILE TOOL-ARGUMENTS...
// QUENNWICK.EXE is the copy that takes the restore over. Exit codes: the
// run's own when it ended first; 4 when the close handed nothing over; 5
// when the trigger never came.
#include <windows.h>

#include <thread>
#include <vector>

#include "app/entry_point.h"
#include "platform/test_hooks.h"

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 3) {
    return 2;
  }
  platform::HandOverToProgramForTests(argv[1]);
  const wchar_t* const trigger = argv[2];
  std::vector<const wchar_t*> arguments{L"Quennwick"};
  arguments.insert(arguments.end(), argv + 3, argv + argc);
  std::thread([&arguments] {
    ExitProcess(static_cast<UINT>(
        QuennwickMain(static_cast<int>(arguments.size()), arguments.data())));
  }).detach();
  for (int waited = 0; waited < 60000; waited += 10) {
    if (GetFileAttributesW(trigger) != INVALID_FILE_ATTRIBUTES) {
      platform::CloseConsoleForTests();
      return 4;
    }
    Sleep(10);
  }
  return 5;
}
