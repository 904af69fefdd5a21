// Collects what the tool writes to standard output and standard error.
#ifndef QUENNWICK_TESTS_SUPPORT_CONSOLE_CAPTURE_H
#define QUENNWICK_TESTS_SUPPORT_CONSOLE_CAPTURE_H

#include <iostream>
#include <sstream>
#include <string>

class ConsoleCapture {
 public:
  ConsoleCapture()
      : savedOut(std::cout.rdbuf(out.rdbuf())),
        savedErr(std::cerr.rdbuf(err.rdbuf())) {}
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  ~ConsoleCapture() {
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
  }

  std::string Out() const { return out.str(); }
  std::string Err() const { return err.str(); }

 private:
  std::ostringstream out;
  std::ostringstream err;
  std::streambuf* savedOut;
  std::streambuf* savedErr;
};

#endif  // QUENNWICK_TESTS_SUPPORT_CONSOLE_CAPTURE_H
