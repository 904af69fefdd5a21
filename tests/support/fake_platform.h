// A scripted device and a virtual clock in place of the platform's network,
// pause and process calls. Unit tests link it instead of the real ones, so
// the sequences run with their exact requests and pauses but no real waits.
#ifndef QUENNWICK_TESTS_SUPPORT_FAKE_PLATFORM_H
#define QUENNWICK_TESTS_SUPPORT_FAKE_PLATFORM_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// Reply bytes that arrive `delayMs` after the request was sent.
struct Segment {
  std::string bytes;
  unsigned delayMs = 0;
};

enum class Ending { kStaysOpen, kPeerCloses, kConnectionResets };

// What the device does with one request.
struct Response {
  std::vector<Segment> segments;
  Ending ending = Ending::kStaysOpen;
  unsigned endingDelayMs = 0;
  bool sendFails = false;
};

// "%R1P,0,0:<code>" CR LF, at once.
Response Code(int code);
// Exactly `text`, at once.
Response Raw(const std::string& text);
// No reply; the device closes its side in order.
Response PeerCloses();
// No reply; the connection is reset.
Response Resets();
// The request cannot be sent.
Response SendFails();

// Answers to script, in order: request text without LF CR, and response.
using Answers = std::vector<std::pair<std::string, Response>>;

struct Launch {
  std::wstring application;
  std::wstring directory;
};

struct Device {
  // Answers for a request, by its text without LF CR, one per occurrence.
  // Requests with no answer left get Code(0).
  std::map<std::string, std::deque<Response>> answers;
  // Results of connect, one per connection; 0 once they run out.
  std::deque<int> connectResults;
  int startResult = 0;
  int resolveResult = 0;
  bool socketFails = false;
  bool processStarts = true;
  std::uint32_t processExitCode = 0;
  bool exitCodeKnown = true;
  // Starting the process throws std::bad_alloc, as a platform that lets
  // exhausted memory through would: the run guards the launch anyway.
  bool processStartThrows = false;
  // The tool is asked to stop, or interrupted, while it waits for the
  // process.
  bool stopAskedDuringWait = false;
  // A stop request is held from the moment this request (without LF CR)
  // is sent; none when empty.
  std::string stopArrivesWith;
  // Standard output is a terminal.
  bool outputIsTerminal = false;
  // Not empty: the run is a copy that takes this restore order over.
  std::wstring handedOverOrder;
  // What the tool wrote, each stream's bytes in order.
  std::string standardOutput;
  std::string standardError;

  // What happened, in order: "resolve HOST", "connect", "send REQUEST",
  // "send-failed REQUEST", "pause MS", "close", "launch", "wait".
  std::vector<std::string> trace;
  // Every byte the device received, in order.
  std::string received;
  std::vector<Launch> launches;
  // The trace's length when stop requests began to be held; -1 before.
  long heldFromTraceIndex = -1;
  // Each restore order the run kept, a repeat of the last one left out,
  // and the trace's length as each was kept.
  std::vector<std::wstring> restoreOrders;
  std::vector<std::size_t> restoreOrderTraceLengths;
  long long nowMs = 0;
  int starts = 0;
  int releases = 0;
  // Address lists freed while no start of the socket library was held.
  int listsFreedWithoutAStart = 0;

  void Answer(const std::string& request, const Response& response) {
    answers[request].push_back(response);
  }
  void Script(const std::vector<int>& connects, const Answers& answerList) {
    connectResults.assign(connects.begin(), connects.end());
    for (const auto& [request, response] : answerList) {
      Answer(request, response);
    }
  }
  // The requests sent, in order, each without LF CR.
  std::vector<std::string> Requests() const;
  // The trace in brief: each exchange as its request ("!" in front when the
  // send failed), each step pause as "~", reply waits left out, and
  // "connect", "connect-failed", "close", "launch", "wait", "close-process".
  std::vector<std::string> Steps() const;
};

// The one device every platform call talks to; fresh at each Reset.
Device& TheDevice();
void Reset();

}  // namespace fake

#endif  // QUENNWICK_TESTS_SUPPORT_FAKE_PLATFORM_H
