// What the tests ask of a platform and the tool never does: kept apart from
// platform.h, so that the tool's layers cannot come to rely on it. Each
// platform implements it beside the call it watches.
#ifndef QUENNWICK_PLATFORM_TEST_HOOKS_H
#define QUENNWICK_PLATFORM_TEST_HOOKS_H

namespace platform {

// Number of socket library starts currently held; 0 when every start has
// been given back.
int SocketLibraryStartsHeld();

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_TEST_HOOKS_H
