#include <shlwapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

std::wstring RemoveLastPathElement(const std::wstring& path) {
  // A writable, NUL-terminated copy, shortened in place.
  std::vector<wchar_t> copy(path.c_str(), path.c_str() + path.size() + 1);
  PathRemoveFileSpecW(copy.data());
  return copy.data();
}

bool PathKeepsCase() { return false; }

}  // namespace platform
