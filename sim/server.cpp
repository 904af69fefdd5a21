/*
 * Listens on a TCP port and serves connections one after another, passing received bytes through a
 * framer to the responder and sending back its answers. Serve loops over connections,
 * ServeConnection over requests, and Deliver applies the delays, pieces and ending of a Response.
 * Waiting goes through WaitFor, which also polls a pipe that the signal handler writes to; the
 * byte is never read back, so a stop stays visible to later polls. The Ending that results travels
 * back up and decides how the connection is closed, what is logged and whether Serve goes on.
 */
#include "sim/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>
#include <system_error>

#include "sim/request.h"
#include "sim/text_escapes.h"

namespace sim {

namespace {

std::string ErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Written to by the signal handler, so that every wait below wakes up on
// SIGINT or SIGTERM without a race between testing a flag and blocking.
int stopWriteEnd = -1;

// Keeps to write, which may be called in a signal handler, and puts errno back for the code it
// interrupted.
void OnStopSignal(int /*signal*/) {
  const char byte = 1;
  const int saved = errno;
  // Nothing to do if the pipe is full: one byte is enough to wake up.
  [[maybe_unused]] const ssize_t ignored = write(stopWriteEnd, &byte, 1);
  errno = saved;
}

class StopSignal {
 public:
  StopSignal() {
    // O_NONBLOCK keeps the handler from hanging on a full pipe.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      ends[0] = ends[1] = -1;
      return;
    }
    // Set before the handlers are installed, so that the first signal already finds a valid
    // descriptor.
    stopWriteEnd = ends[1];
    SetDisposition(SIGINT, OnStopSignal);
    SetDisposition(SIGTERM, OnStopSignal);
    // A peer that goes away while a reply is sent must not end the process.
    SetDisposition(SIGPIPE, SIG_IGN);
  }
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  ~StopSignal() {
    // The handlers are removed before the pipe is closed; otherwise a late signal could write to
    // another file that had been given the same descriptor number.
    SetDisposition(SIGINT, SIG_DFL);
    SetDisposition(SIGTERM, SIG_DFL);
    stopWriteEnd = -1;
    for (const int end : ends) {
      if (end >= 0) {
        close(end);
      }
    }
  }

  [[nodiscard]] bool Usable() const { return ends[0] >= 0; }
  [[nodiscard]] int ReadEnd() const { return ends[0]; }

 private:
  static void SetDisposition(int signal, void (*handler)(int)) {
    // The zeroed flags leave out SA_RESTART, so an interrupted call may fail with EINTR, which the
    // loops below test for.
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }

  int ends[2] = {-1, -1};
};

enum class Wait { kReady, kStopped, kTimedOut };

// Waits for `events` on `fd` (or only for the stop signal when fd is -1),
// at most `timeoutMs` (-1: no limit).
Wait WaitFor(const StopSignal& stop, int fd, short events, int timeoutMs) {
  pollfd watch[2] = {{stop.ReadEnd(), POLLIN, 0}, {fd, events, 0}};
  // With fd -1 only the pipe is watched. The wait is then a sleep that a signal can cut short, and
  // kTimedOut is its normal end.
  const nfds_t count = fd >= 0 ? 2 : 1;
  for (;;) {
    const int ready = poll(watch, count, timeoutMs);
    if (ready < 0 && errno == EINTR) {
      continue;  // the handler has written to the pipe; poll sees it next
    }
    if (ready <= 0) {
      // A poll error other than EINTR also counts as a stop, so that callers end and do not spin.
      return ready == 0 ? Wait::kTimedOut : Wait::kStopped;
    }
    // Any event counts, also POLLERR and POLLHUP, which poll reports unasked. The caller's next
    // call on fd then brings out the error.
    if (count == 2 && watch[1].revents != 0) {
      return Wait::kReady;
    }
    return Wait::kStopped;
  }
}

bool StopRequested(const StopSignal& stop) {
  // A timeout of 0 looks at the pipe without waiting.
  return WaitFor(stop, -1, 0, 0) == Wait::kStopped;
}

int OpenListener(const std::string& address, std::ostream& err) {
  sockaddr_in where = {};
  where.sin_family = AF_INET;
  where.sin_port = htons(kDevicePort);
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    err << "quennwick-sim: not an IPv4 address: " << address << std::endl;
    return -1;
  }
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    err << "quennwick-sim: no socket: " << ErrorText(errno) << std::endl;
    return -1;
  }
  const int on = 1;
  // Has to come before bind. It lets a new run listen at once while old connections on the port
  // are still in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(listener, reinterpret_cast<const sockaddr*>(&where),
           sizeof(where)) != 0 ||
      listen(listener, 4) != 0) {
    const int error = errno;  // before the stream can touch it
    err << "quennwick-sim: cannot listen on " << address << ":" << kDevicePort
        << ": " << ErrorText(error) << std::endl;
    close(listener);
    return -1;
  }
  return listener;
}

// Sends all of `bytes` on the non-blocking connection; false when the peer
// is gone or a stop was asked for.
bool SendAll(const StopSignal& stop, int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent =
        send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      // send may take only a part, and the rest goes round the loop again.
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    // A full send buffer is no error: wait without a limit until there is room. A stop during that
    // wait ends in false below.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitFor(stop, connection, POLLOUT, -1) == Wait::kReady) {
      continue;
    }
    return false;
  }
  return true;
}

// How a connection ended, as the log names it.
enum class Ending {
  // Not an end at all: the connection goes on to the next request.
  kOpen,
  kByPeer,
  kReceiveFailed,
  kSendFailed,
  kClosed,
  kReset,
  kShutdown
};

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kByPeer:
      return "by-peer";
    case Ending::kReceiveFailed:
      return "receive-failed";
    case Ending::kSendFailed:
      return "send-failed";
    case Ending::kClosed:
      return "closed";
    case Ending::kReset:
      return "reset";
    case Ending::kShutdown:
      return "shutdown";
    case Ending::kOpen:
      break;
  }
  return "open";
}

Ending Deliver(const StopSignal& stop, int connection,
               const Response& response) {
  if (response.delayMs > 0 &&
      WaitFor(stop, -1, 0, response.delayMs) == Wait::kStopped) {
    return Ending::kShutdown;
  }
  const std::string_view bytes = response.bytes;
  // With size 0 a single piece holds everything; the lower bound of 1 keeps the step above zero
  // for an empty reply.
  const std::size_t piece = response.pieceSize == 0
                                ? std::max<std::size_t>(bytes.size(), 1)
                                : response.pieceSize;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The wait falls only between pieces: 12 bytes in pieces of 5 go out as 5, 5 and 2, with two
    // waits.
    if (at > 0 &&
        WaitFor(stop, -1, 0, response.pieceDelayMs) == Wait::kStopped) {
      return Ending::kShutdown;
    }
    if (!SendAll(stop, connection, bytes.substr(at, piece))) {
      // SendAll does not say why it gave up, so the pipe is looked at again to tell a stop from a
      // lost peer.
      return StopRequested(stop) ? Ending::kShutdown : Ending::kSendFailed;
    }
  }
  switch (response.ending) {
    case Response::Ending::kClose:
      return Ending::kClosed;
    case Response::Ending::kReset:
      return Ending::kReset;
    case Response::Ending::kKeepOpen:
      break;
  }
  return Ending::kOpen;
}

Ending ServeConnection(const StopSignal& stop, int connection,
                       Responder& responder, EventLog& log) {
  // Made anew for each connection, so that an unfinished request cannot run into the next peer's
  // first one.
  RequestFramer framer;
  for (;;) {
    if (WaitFor(stop, connection, POLLIN, -1) != Wait::kReady) {
      return Ending::kShutdown;
    }
    char chunk[4096];
    const ssize_t count = recv(connection, chunk, sizeof(chunk), 0);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (count <= 0) {
      return count == 0 ? Ending::kByPeer : Ending::kReceiveFailed;
    }
    framer.Feed(std::string_view(chunk, static_cast<std::size_t>(count)));
    // One recv may bring several requests or only part of one. They are answered in order, and an
    // ending other than kOpen drops those still held in the framer.
    while (const auto frame = framer.NextFrame()) {
      log.Record("request", EscapeText(*frame));
      const Ending ending = Deliver(stop, connection, responder.Answer(*frame));
      if (ending != Ending::kOpen) {
        return ending;
      }
    }
  }
}

void CloseConnection(int connection, Ending ending) {
  if (ending == Ending::kReset) {
    // A zero linger time makes close send RST instead of FIN.
    const linger abort = {1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  }
  close(connection);
}

}  // namespace

int Serve(const ServerSetup& setup, Responder& responder, EventLog& log,
          std::ostream& out, std::ostream& err) {
  // Set up before the listener, so that a signal during the start is kept in the pipe and does not
  // kill the process.
  const StopSignal stop;
  if (!stop.Usable()) {
    err << "quennwick-sim: no pipe: " << ErrorText(errno) << std::endl;
    return 1;
  }
  const int listener = OpenListener(setup.address, err);
  if (listener < 0) {
    return 1;
  }
  const std::string where = setup.address + ":" + std::to_string(kDevicePort);
  // Reported only once the socket listens, so whoever waits for this message can connect at once.
  log.Record("listening", where);
  log.Record("start", DescribeState(responder.State()));
  out << "quennwick-sim: listening on " << where << std::endl;
  out << "quennwick-sim: device at start: " << DescribeState(responder.State())
      << std::endl;

  // 0 connections means no limit. served rises only after a successful accept, so an aborted
  // attempt does not use up the count.
  for (int served = 0; setup.connections == 0 || served < setup.connections;) {
    if (WaitFor(stop, listener, POLLIN, -1) != Wait::kReady) {
      break;
    }
    // SOCK_NONBLOCK here applies to the new connection. SendAll relies on it: a full buffer must
    // come back as EAGAIN, so that the waiting happens in WaitFor, next to the stop pipe.
    const int connection =
        accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
        continue;  // the peer gave up before it was accepted
      }
      err << "quennwick-sim: cannot accept: " << ErrorText(errno) << std::endl;
      close(listener);
      return 1;
    }
    ++served;
    log.Record("connected", std::to_string(served));
    const Ending ending = ServeConnection(stop, connection, responder, log);
    CloseConnection(connection, ending);
    const std::string state = DescribeState(responder.State());
    log.Record("disconnected",
               std::to_string(served) + " " + EndingName(ending));
    log.Record("state", state);
    out << "quennwick-sim: device after connection " << served << ": " << state
        << std::endl;
    // Tested after the reports above, so a connection cut short by a stop still has its ending and
    // state logged. A stop is a normal end and returns 0.
    if (ending == Ending::kShutdown) {
      break;
    }
  }
  close(listener);
  return 0;
}

}  // namespace sim
