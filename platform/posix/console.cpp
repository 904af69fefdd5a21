#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {

namespace {

// A pipe may take part of a line at a time; the rest follows.
void WriteAll(int descriptor, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(descriptor, text, length);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void WriteStandardOutput(const char* text, std::size_t length) {
  WriteAll(STDOUT_FILENO, text, length);
}

void WriteStandardError(const char* text, std::size_t length) {
  WriteAll(STDERR_FILENO, text, length);
}

}  // namespace platform
