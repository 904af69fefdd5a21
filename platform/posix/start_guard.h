// What the POSIX entry point does before anything else, so that no ordinary
// accident around the tool can stop a run half-way or misroute its bytes.
#ifndef QUENNWICK_PLATFORM_POSIX_START_GUARD_H
#define QUENNWICK_PLATFORM_POSIX_START_GUARD_H

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. A
// program started with `>&-` would otherwise get its first socket as
// descriptor 1, and every progress and echo line would go to the device.
void OpenClosedStandardDescriptors();

// Ignores SIGPIPE from here on, as Windows has no such signal: a write to
// a closed pipe (`| head`, a `| tee` ended by Ctrl+C) then only fails, and
// the run goes on to restore the device. Remembers whether it was already
// ignored, so that the configuration manager can be started as the tool was.
void IgnoreBrokenPipes();

// Whether SIGPIPE was ignored before IgnoreBrokenPipes; false when that was
// never called.
bool BrokenPipesIgnoredAtStart();

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_POSIX_START_GUARD_H
