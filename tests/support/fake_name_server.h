// A name server on UDP port 53 of a loopback address of its own, which
// answers every address (A) query with one IPv4 address until it is told
// to go silent, as a name server that stops answering mid-run does, or to
// hold its answers for a while. A
// program reaches it through a resolv.conf that names it (ChildSetup's
// etcFiles); binding port 53 needs root.
#ifndef QUENNWICK_TESTS_SUPPORT_FAKE_NAME_SERVER_H
#define QUENNWICK_TESTS_SUPPORT_FAKE_NAME_SERVER_H

#include <atomic>
#include <string>
#include <thread>

class FakeNameServer {
 public:
  // Answers with `answer`, dotted IPv4.
  explicit FakeNameServer(const std::string& answer);
  FakeNameServer(const FakeNameServer&) = delete;
  FakeNameServer& operator=(const FakeNameServer&) = delete;
  ~FakeNameServer();

  bool Listening() const { return socket >= 0; }
  const std::string& Address() const { return address; }

  // From now on, queries are read and never answered.
  void GoSilent() { silent = true; }
  // From now on, queries are kept unanswered until ReleaseAnswers, which
  // answers them all, so that a test can act while a lookup waits.
  void HoldAnswers() { holding = true; }
  void ReleaseAnswers() { holding = false; }
  // The queries read so far, and those answered.
  int Received() const { return received; }
  int Answered() const { return answered; }

  // resolv.conf text that names this server alone and makes the resolver
  // wait `timeoutS` seconds for it, once, before it gives up.
  std::string ResolvConf(int timeoutS) const;

 private:
  int socket = -1;
  std::string address;
  std::atomic<bool> silent{false};
  std::atomic<bool> holding{false};
  std::atomic<int> received{0};
  std::atomic<bool> stopping{false};
  std::atomic<int> answered{0};
  std::thread server;
};

#endif  // QUENNWICK_TESTS_SUPPORT_FAKE_NAME_SERVER_H
