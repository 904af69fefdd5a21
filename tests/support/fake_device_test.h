// Fixture for tests that run against the scripted device: a fresh device
// and clock, and the console captured.
#ifndef QUENNWICK_TESTS_SUPPORT_FAKE_DEVICE_TEST_H
#define QUENNWICK_TESTS_SUPPORT_FAKE_DEVICE_TEST_H

#include <gtest/gtest.h>

#include "tests/support/console_capture.h"
#include "tests/support/fake_platform.h"

class FakeDeviceTest : public testing::Test {
 protected:
  FakeDeviceTest() { fake::Reset(); }
  ~FakeDeviceTest() override { fake::Reset(); }

  // Whatever the test did: an address list belongs to the socket library,
  // and is never freed once the library's last start has gone back.
  void TearDown() override { EXPECT_EQ(device().listsFreedWithoutAStart, 0); }

  static fake::Device& device() { return fake::TheDevice(); }

  ConsoleCapture console;
};

#endif  // QUENNWICK_TESTS_SUPPORT_FAKE_DEVICE_TEST_H
