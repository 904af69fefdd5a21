// What the tests ask of a platform and the tool never does: kept apart from
// platform.h, so that the tool's layers cannot come to rely on it. Each
// platform implements it beside the call it watches.
#ifndef QUENNWICK_PLATFORM_TEST_HOOKS_H
#define QUENNWICK_PLATFORM_TEST_HOOKS_H

#include <string>

namespace platform {

// Number of socket library starts currently held; 0 when every start has
// been given back.
int SocketLibraryStartsHeld();

// Windows only, and defined there alone: the program that a closed console
// hands the restore over to, in place of the tool's own file (a test's
// process is not the tool).
void HandOverToProgramForTests(const std::wstring& program);

// Windows only: does what a closed console window makes the tool do, which
// wine never delivers; ends the process once the restore is handed over.
void CloseConsoleForTests();

// Windows only: `hook` runs as soon as the configuration manager has
// started, before the console handler knows of it, so that a test can
// close the console in between; nullptr: nothing does.
void WhenTheManagerStartsForTests(void (*hook)());

// Windows only: a copy's log (restore_log.h) is set aside, and output goes
// to the standard handles again.
void StopWritingToRestoreLogForTests();

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_TEST_HOOKS_H
