#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/program_run.h"

PseudoTerminal::PseudoTerminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return;
  }
  name = ptsname(master);
  reader = std::thread([this] {
    while (!closing) {
      pollfd watch{master, POLLIN, 0};
      if (poll(&watch, 1, 50) != 1) {
        continue;
      }
      char chunk[4096];
      const ssize_t count = read(master, chunk, sizeof(chunk));
      if (count > 0) {
        const std::lock_guard<std::mutex> lock(guard);
        shown.append(chunk, static_cast<std::size_t>(count));
      } else {
        // Nobody has the terminal side open at the moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  });
}

PseudoTerminal::~PseudoTerminal() { Close(); }

pid_t PseudoTerminal::StartBash(
    const std::vector<std::string>& environment) const {
  if (name.empty()) {
    return -1;
  }
  ChildSetup setup;
  setup.terminal = name;
  setup.environment = environment;
  return SpawnProgram("/bin/bash", {"--norc", "--noprofile", "-i"}, setup);
}

void PseudoTerminal::Type(const std::string& text) const {
  [[maybe_unused]] const ssize_t written =
      write(master, text.data(), text.size());
}

std::string PseudoTerminal::Shown() {
  const std::lock_guard<std::mutex> lock(guard);
  return shown;
}

bool PseudoTerminal::AwaitShown(const std::string& text, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    if (Shown().find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Shown().find(text) != std::string::npos;
}

void PseudoTerminal::Close() {
  closing = true;
  if (reader.joinable()) {
    reader.join();
  }
  if (master >= 0) {
    close(master);
    master = -1;
  }
}
