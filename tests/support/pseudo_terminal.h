// A pseudo-terminal as a terminal window: what is written to it is read on
// a thread of its own and kept, so that no writer ever blocks, and closing
// it hangs up whoever has it open, as closing a window does. An
// interactive bash can run in it with job control, as a user's shell.
#ifndef QUENNWICK_TESTS_SUPPORT_PSEUDO_TERMINAL_H
#define QUENNWICK_TESTS_SUPPORT_PSEUDO_TERMINAL_H

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PseudoTerminal {
 public:
  PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal();

  // The terminal side's path; empty when no pseudo-terminal could be had.
  const std::string& Name() const { return name; }

  // bash --norc --noprofile -i with this terminal as its controlling
  // terminal, in a session of its own, with `environment` ("NAME=value")
  // added to the test's; -1 when it cannot be started.
  pid_t StartBash(const std::vector<std::string>& environment = {}) const;

  // As typed on the keyboard.
  void Type(const std::string& text) const;

  // Everything shown so far.
  std::string Shown();

  // Waits, at most `limitMs`, until the screen shows `text`.
  bool AwaitShown(const std::string& text, int limitMs);

  // Closes the window; whoever has the terminal side open gets a hang-up.
  void Close();

 private:
  int master = -1;
  std::string name;
  std::mutex guard;
  std::string shown;
  std::atomic<bool> closing{false};
  std::thread reader;
};

#endif  // QUENNWICK_TESTS_SUPPORT_PSEUDO_TERMINAL_H
