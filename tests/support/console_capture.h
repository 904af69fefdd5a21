// What the tool wrote to standard output and standard error, as the
// scripted platform caught it (tests/support/fake_platform.h): everything
// since the device was last reset.
#ifndef QUENNWICK_TESTS_SUPPORT_CONSOLE_CAPTURE_H
#define QUENNWICK_TESTS_SUPPORT_CONSOLE_CAPTURE_H

#include <string>

#include "tests/support/fake_platform.h"

class ConsoleCapture {
 public:
  std::string Out() const { return fake::TheDevice().standardOutput; }
  std::string Err() const { return fake::TheDevice().standardError; }
};

#endif  // QUENNWICK_TESTS_SUPPORT_CONSOLE_CAPTURE_H
