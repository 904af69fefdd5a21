// Stands in for the configuration manager. It takes no arguments; the
// environment tells it what to do:
//   QUENNWICK_STAND_IN_RECORD  file to which it writes its working directory
//                              (UTF-8) and its argument count, one per line,
//                              and on POSIX the number of descriptors it
//                              inherited beyond the standard three
//   QUENNWICK_STAND_IN_EXIT    its exit code (default 0)
//   QUENNWICK_STAND_IN_ACTION  POSIX only: "interrupt-parent": SIGINT to its
//                              parent, as Ctrl+C would, then exit;
//                              "interrupt-self": SIGINT to itself;
//                              "terminate-self": SIGTERM to itself
// The same source builds the Windows stand-in, which the tests run under
// wine.
#include <cstdlib>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string WorkingDirectory() {
#ifdef _WIN32
  wchar_t here[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
  if (length == 0 || length >= MAX_PATH) {
    return "?";
  }
  char bytes[4 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, here, -1, bytes, sizeof(bytes), nullptr,
                      nullptr);
  return bytes;
#else
  char here[4096] = {};
  return getcwd(here, sizeof(here)) != nullptr ? here : "?";
#endif
}

#ifndef _WIN32
int InheritedDescriptors() {
  int count = 0;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) {
      ++count;
    }
  }
  return count;
}
#endif

void Act(const std::string& action) {
#ifndef _WIN32
  if (action == "interrupt-parent") {
    kill(getppid(), SIGINT);
    // Give the signal time to reach the parent while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else if (action == "interrupt-self") {
    raise(SIGINT);
  } else if (action == "terminate-self") {
    raise(SIGTERM);
  }
#else
  static_cast<void>(action);
#endif
}

}  // namespace

int main(int argc, char* /*argv*/[]) {
  const std::string record = Setting("QUENNWICK_STAND_IN_RECORD");
  if (!record.empty()) {
#ifndef _WIN32
    // Counted before the record itself is opened.
    const int inherited = InheritedDescriptors();
#endif
    std::ofstream out(record, std::ios::binary);
    out << WorkingDirectory() << "\n" << argc << "\n";
#ifndef _WIN32
    out << inherited << "\n";
#endif
  }
  Act(Setting("QUENNWICK_STAND_IN_ACTION"));
  const std::string exitCode = Setting("QUENNWICK_STAND_IN_EXIT");
  return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}
