// One end-to-end scenario, read from its file. The format:
//
//   # comment lines begin with '#'
//   quennwick: ARGUMENTS     Quennwick's arguments, split at blanks
//   device: FLAGS | none | stalled
//                            the simulator's flags, or no device at all:
//                            none refuses the connection, stalled never
//                            completes it
//   manager: exit N | missing | await-stop
//                            await-stop: the stand-in catches SIGHUP,
//                            SIGTERM and SIGINT, waits for one and exits
//                            with 0; the run fails unless one reached it
//   stop: SIGNAL after N requests | SIGNAL once the manager runs
//                            optional: SIGNAL (INT, HUP, TERM, QUIT or
//                            KILL) to Quennwick's own process once the
//                            device has received N requests ("1 request";
//                            0: 500 ms after the start), or once the
//                            manager has written its record (and, for
//                            await-stop, waits); a stop whose moment never
//                            comes within the run is a failure. The
//                            Windows leg sends INT, which wine hands to
//                            the tool as a Ctrl+C, and skips the others;
//                            a run under a wrapper skips every stop.
//                            SIGNAL close-console, on the Windows leg
//                            alone: the console window closes, as
//                            quennwick_close_driver makes it; for "once
//                            the manager runs" the manager then runs for
//                            3 s before it exits, so that the close comes
//                            while it runs. The output and the exit are
//                            the closed run's, the states those that the
//                            copy which took the restore over left: the
//                            runner waits, at most 60 s, until the device
//                            has ended as many connections as its
//                            --connections says (2 without it), and until
//                            the copy's log ends with the failure sentence
//   exit: N | signal NAME    Quennwick's exit status as a shell sees it, or
//                            the signal that ended it (a run that a signal
//                            ends fails unless this names that signal)
//   manager-ran: yes | no
//   platform: posix | windows
//                            optional: only that leg runs the scenario; the
//                            other one skips it
//   [stdout]                 then one escaped line per line written
//   [stderr]
//   [requests]               the request texts the device received
//   [states]                 optional: the device state after each
//                            connection
//   [recording]              optional: a saved output, for --replay
//
// In arguments and flags, @ADDRESS@ is the scenario's loopback address,
// @MANAGER@ the stand-in configuration manager's path (a path that names
// nothing when the manager is missing) and @RECORDING@ the file that holds
// the recording section. Section lines use the escapes of
// sim/text_escapes.h; every line stands for its text and one line feed, and
// a section runs to the next header, so its empty lines count. A line that
// is itself a header, such as [stdout], is written \x5Bstdout].
#ifndef QUENNWICK_TESTS_E2E_SCENARIO_FILE_H
#define QUENNWICK_TESTS_E2E_SCENARIO_FILE_H

#include <optional>
#include <string>
#include <vector>

// When the runner sends its stop, and which signal.
struct StopRequest {
  // INT, HUP, TERM, QUIT or KILL, or kCloseConsole.
  std::string signal;
  // Not a signal: the console window closes (Windows).
  static constexpr const char* kCloseConsole = "close-console";
  // After how many requests at the device; kOnceTheManagerRuns: once the
  // manager's record is there.
  static constexpr int kOnceTheManagerRuns = -1;
  int afterRequests = kOnceTheManagerRuns;

  bool operator==(const StopRequest&) const = default;
};

struct Scenario {
  std::vector<std::string> quennwickArguments;
  bool deviceRuns = true;
  // With no device running: connections never complete, rather than
  // being refused.
  bool deviceStalled = false;
  std::vector<std::string> deviceFlags;
  bool managerMissing = false;
  int managerExit = 0;
  // The stand-in's QUENNWICK_STAND_IN_ACTION ("await-stop"); empty: none.
  std::string managerAction;
  std::optional<StopRequest> stop;
  int exitStatus = 0;
  // The name of the signal that ended the tool ("INT"), in place of
  // exitStatus; empty when it exited.
  std::string exitSignal;
  bool managerRuns = false;
  // The one leg that runs the scenario ("posix" or "windows"); empty: both.
  std::string platform;
  std::string stdoutText;
  std::string stderrText;
  std::vector<std::string> requests;  // as escaped in the device's log
  std::optional<std::vector<std::string>> states;  // compared when given
  std::optional<std::string> recording;
};

// Nothing, with the reason in `problem`, when the file breaks the format or
// leaves out keys or sections (all of them named).
std::optional<Scenario> ReadScenario(const std::string& text,
                                     std::string& problem);

// ReadScenario of the file at `path`; nothing, with the system's reason in
// `problem`, when the file cannot be read.
std::optional<Scenario> ReadScenarioFile(const std::string& path,
                                         std::string& problem);

// The file that ReadScenario reads back as `scenario`, headed by `comment`
// (one line, without its '#'). Replay recordings are not written.
std::string ScenarioText(const Scenario& scenario, const std::string& comment);

// `text`, a scenario file, with what a run showed in place of what it
// expected: the exit key (a status, or the signal), the manager-ran key
// and the stdout, stderr and requests sections of `observed`, and its
// states when the file has a states section. Comments, the other keys and
// a recording stay as they are.
std::string WithObservedOutput(const std::string& text,
                               const Scenario& observed);

// The escaped lines of `bytes`, as a scenario file writes them. A line feed
// ends a line unless it is part of the device's framing: LF CR after a
// request, CR LF at the end of a reply that the echo's newline follows. A
// last line without its line feed is a line too; its section's header
// says so with the flag "nonewline": [stderr nonewline].
std::vector<std::string> EscapedLines(const std::string& bytes);

// The names that `exit: signal NAME` takes, without their "SIG"; the first
// five are those that `stop:` sends.
const std::vector<std::string>& SignalNames();

#endif  // QUENNWICK_TESTS_E2E_SCENARIO_FILE_H
