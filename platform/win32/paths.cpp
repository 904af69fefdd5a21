#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

std::wstring RemoveLastPathElement(const std::wstring& path) {
  // A writable, NUL-terminated copy, shortened in place. PathRemoveFileSpecW
  // splits at backslashes only, and a forward slash, as typed by someone
  // used to other systems, must give the same folder.
  std::vector<wchar_t> copy(path.c_str(), path.c_str() + path.size() + 1);
  std::replace(copy.begin(), copy.end(), L'/', L'\\');
  PathRemoveFileSpecW(copy.data());
  return copy.data();
}

bool PathKeepsCase() { return false; }

}  // namespace platform
