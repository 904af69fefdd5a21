// A program that runs beside a test, such as the device simulator, with its
// standard output and standard error captured together. Every wait is bounded,
// and the program is killed when the object goes, so nothing outlives a test.
#ifndef QUENNWICK_TESTS_SUPPORT_BACKGROUND_PROGRAM_H
#define QUENNWICK_TESTS_SUPPORT_BACKGROUND_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program,
                    const std::vector<std::string>& arguments);
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram();

  bool Started() const { return child > 0; }

  // Waits, at most 10 s, until standard output holds `text`; false when the
  // program ends or the time is up first.
  bool AwaitOutput(const std::string& text);

  // Sends `signal` (none when 0) and waits, at most 10 s, for the end; then
  // the exit status as a shell sees it, or -1 when the program had to be
  // killed or died from a signal.
  int Stop(int signal);

  const std::string& Output() const { return output; }

 private:
  // Reads what is there; false once the program has closed its output.
  bool ReadOutput(int waitMs);

  pid_t child = -1;
  int outputPipe = -1;
  std::string output;
};

#endif  // QUENNWICK_TESTS_SUPPORT_BACKGROUND_PROGRAM_H
