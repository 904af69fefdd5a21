#include <io.h>
#include <windows.h>

#include <climits>
#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/restore_log.h"

namespace platform {

namespace {

// Through the C runtime's descriptors, which the entry point has put in
// binary mode, so that each byte goes out as it is.
void WriteAll(int descriptor, const char* text, std::size_t length) {
  while (length > 0) {
    const unsigned part =
        length > INT_MAX ? INT_MAX : static_cast<unsigned>(length);
    const int written = _write(descriptor, text, part);
    if (written <= 0) {
      return;
    }
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

// Only a console has a console mode; a file or a pipe gives an error.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// A copy's output and error are its log, which moves should a write fail.
void WriteStandardOutput(const char* text, std::size_t length) {
  if (WritingToRestoreLog()) {
    AppendToRestoreLog(text, length);
  } else {
    WriteAll(_fileno(stdout), text, length);
  }
}

void WriteStandardError(const char* text, std::size_t length) {
  if (WritingToRestoreLog()) {
    AppendToRestoreLog(text, length);
  } else {
    WriteAll(_fileno(stderr), text, length);
  }
}

}  // namespace platform
