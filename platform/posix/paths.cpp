#include <string>

#include "platform/platform.h"

namespace platform {

std::wstring RemoveLastPathElement(const std::wstring& path) {
  const std::wstring::size_type slash = path.rfind(L'/');
  if (slash == std::wstring::npos) {
    return {};
  }
  // The root keeps its slash, as a drive's root keeps its backslash.
  if (slash == 0) {
    return L"/";
  }
  return path.substr(0, slash);
}

bool PathKeepsCase() { return true; }

}  // namespace platform
