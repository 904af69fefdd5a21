// A configuration manager's path in the form of the platform that the test
// binary is built for: as typed, as the command line stores it (upper-cased
// where paths ignore case), and the directory that holds it.
#ifndef QUENNWICK_TESTS_SUPPORT_MANAGER_PATH_H
#define QUENNWICK_TESTS_SUPPORT_MANAGER_PATH_H

#include <string>

#include "platform/platform.h"

struct ManagerPath {
  std::wstring typed;
  std::wstring stored;
  std::wstring directory;
};

inline ManagerPath PlatformManagerPath() {
  if (platform::PathKeepsCase()) {
    return {L"/opt/radio cfg/Manager", L"/opt/radio cfg/Manager",
            L"/opt/radio cfg"};
  }
  return {L"c:\\radio cfg\\Manager.exe", L"C:\\RADIO CFG\\MANAGER.EXE",
          L"C:\\RADIO CFG"};
}

#endif  // QUENNWICK_TESTS_SUPPORT_MANAGER_PATH_H
