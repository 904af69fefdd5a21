// A path that the build hands to a Windows test (forward slashes, and under
// wine no drive) as Windows names it: wine's Z: drive is the Linux root.
#ifndef QUENNWICK_TESTS_WIN32_BUILD_PATH_H
#define QUENNWICK_TESTS_WIN32_BUILD_PATH_H

#include <string>

inline std::wstring WindowsPathOfBuild(const std::string& built) {
  std::wstring path;
  for (const char c : built) {
    path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  }
  return path.rfind(L"\\", 0) == 0 ? L"Z:" + path : path;
}

#endif  // QUENNWICK_TESTS_WIN32_BUILD_PATH_H
