#include <windows.h>

#include "platform/platform.h"

namespace platform {

// Only a console has a console mode; a file or a pipe gives an error.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace platform
