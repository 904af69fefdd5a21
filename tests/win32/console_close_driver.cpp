// A run whose console window is closed, as wine cannot close one: the
// tool's whole job runs on a thread, as in Quennwick.exe, and once the
// trigger file exists this process does what a closed console makes the
// tool do, which ends it once the restore has been handed over.
//   quennwick_close_driver QUENNWICK.EXE TRIGGER-FILE TOOL-ARGUMENTS...
// QUENNWICK.EXE is the copy that takes the restore over. A TRIGGER-FILE of
// "-" closes the console as the manager starts: from a thread of its own,
// the moment CreateProcessW has returned, while the tool's thread waits
// half a second before it notes the manager, so that a close that could
// fall between the two does; "=" as "-", but the start takes 6 s, longer
// than a closed console leaves the tool. Exit codes: the run's own when it
// ended first; 4 when the close handed nothing over; 5 when the trigger never
// came.
#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
// winsock2.h before windows.h, or windows.h pulls in the old winsock.h.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/entry_point.h"
#include "platform/test_hooks.h"

namespace {

void CloseWhileTheManagerStartsFor(DWORD startMs) {
  std::thread([] {
    platform::CloseConsoleForTests();
    ExitProcess(4);
  }).detach();
  Sleep(startMs);
}

void CloseAsTheManagerStarts() { CloseWhileTheManagerStartsFor(500); }

// Longer than Windows' 5 s after a close.
void CloseDuringASlowStart() { CloseWhileTheManagerStartsFor(6000); }

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 3) {
    return 2;
  }
  // As Quennwick.exe's own entry point does, so that the run's output is
  // the tool's bytes.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  platform::HandOverToProgramForTests(argv[1]);
  const std::wstring trigger = argv[2];
  const bool atTheStart = trigger == L"-" || trigger == L"=";
  if (atTheStart) {
    platform::WhenTheManagerStartsForTests(
        trigger == L"-" ? CloseAsTheManagerStarts : CloseDuringASlowStart);
  }
  std::vector<const wchar_t*> arguments{L"Quennwick"};
  arguments.insert(arguments.end(), argv + 3, argv + argc);
  std::thread([&arguments] {
    ExitProcess(static_cast<UINT>(
        QuennwickMain(static_cast<int>(arguments.size()), arguments.data())));
  }).detach();
  for (int waited = 0; waited < 60000; waited += 10) {
    if (!atTheStart &&
        GetFileAttributesW(trigger.c_str()) != INVALID_FILE_ATTRIBUTES) {
      platform::CloseConsoleForTests();
      return 4;
    }
    Sleep(10);
  }
  return 5;
}
