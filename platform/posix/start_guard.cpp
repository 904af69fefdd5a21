#include "platform/posix/start_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// Written once, before the run starts.
bool pipesIgnoredAtStart = false;

}  // namespace

void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open gives the lowest free descriptor, which is this one.
      const int opened = open("/dev/null", O_RDWR);
      if (opened > STDERR_FILENO) {
        close(opened);
      }
    }
  }
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  if (sigaction(SIGPIPE, &ignore, &before) == 0) {
    pipesIgnoredAtStart = before.sa_handler == SIG_IGN;
  }
}

bool BrokenPipesIgnoredAtStart() { return pipesIgnoredAtStart; }

}  // namespace platform
