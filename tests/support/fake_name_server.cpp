#include "tests/support/fake_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "tests/support/loopback_address.h"

namespace {

constexpr std::uint16_t kNameServerPort = 53;
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeA = 1;

// A UDP socket bound to address:53, or -1 with errno set.
int Bind(const std::string& address) {
  const int bound = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (bound < 0) {
    return -1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kNameServerPort);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      bind(bound, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) !=
          0) {
    const int cause = errno;
    close(bound);
    errno = cause;
    return -1;
  }
  return bound;
}

void AppendShort(std::vector<unsigned char>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<unsigned char>(value >> 8));
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
}

// The answer to `query` (one question) with the address `answer`; empty
// for a query that is not one A question.
std::vector<unsigned char> Answer(const unsigned char* query,
                                  std::size_t length, const in_addr& answer) {
  if (length <= kHeaderSize || query[4] != 0 || query[5] != 1) {
    return {};
  }
  std::size_t at = kHeaderSize;
  while (at < length && query[at] != 0) {
    at += query[at] + 1U;
  }
  // The name's last zero byte, its type and its class.
  const std::size_t questionEnd = at + 5;
  if (questionEnd > length ||
      ((query[at + 1] << 8) | query[at + 2]) != kTypeA) {
    return {};
  }
  std::vector<unsigned char> reply(query, query + questionEnd);
  reply[2] = 0x81;  // a response, recursion desired
  reply[3] = 0x80;  // recursion available, no error
  reply[6] = 0;     // one answer, no other records
  reply[7] = 1;
  for (std::size_t i = 8; i < kHeaderSize; ++i) {
    reply[i] = 0;
  }
  AppendShort(reply, static_cast<std::uint16_t>(
                         0xC000 | kHeaderSize));  // the question's name
  AppendShort(reply, kTypeA);
  AppendShort(reply, 1);  // class IN
  AppendShort(reply, 0);  // time to live 0: never kept
  AppendShort(reply, 0);
  AppendShort(reply, 4);
  const auto* address = reinterpret_cast<const unsigned char*>(&answer.s_addr);
  reply.insert(reply.end(), address, address + 4);
  return reply;
}

}  // namespace

FakeNameServer::FakeNameServer(const std::string& answer) {
  in_addr answerAddress{};
  if (inet_pton(AF_INET, answer.c_str(), &answerAddress) != 1) {
    return;
  }
  address = OnAFreeAddress([this](const std::string& candidate) {
    socket = Bind(candidate);
    return socket < 0 && errno == EADDRINUSE;
  });
  if (socket < 0) {
    return;
  }
  server = std::thread([this, answerAddress] {
    struct Query {
      std::vector<unsigned char> reply;
      sockaddr_in peer{};
      socklen_t peerLength = sizeof(peer);
    };
    std::vector<Query> held;
    // Looks for the end every 100 ms, so it never outlives the test.
    while (!stopping) {
      if (!holding) {
        for (const Query& query : held) {
          if (sendto(socket, query.reply.data(), query.reply.size(), 0,
                     reinterpret_cast<const sockaddr*>(&query.peer),
                     query.peerLength) > 0) {
            ++answered;
          }
        }
        held.clear();
      }
      pollfd watch{socket, POLLIN, 0};
      if (poll(&watch, 1, 100) != 1) {
        continue;
      }
      unsigned char bytes[512];
      Query query;
      const ssize_t length =
          recvfrom(socket, bytes, sizeof(bytes), 0,
                   reinterpret_cast<sockaddr*>(&query.peer), &query.peerLength);
      if (length <= 0) {
        continue;
      }
      ++received;
      query.reply =
          Answer(bytes, static_cast<std::size_t>(length), answerAddress);
      if (!silent && !query.reply.empty()) {
        held.push_back(query);
      }
    }
  });
}

FakeNameServer::~FakeNameServer() {
  stopping = true;
  if (server.joinable()) {
    server.join();
  }
  if (socket >= 0) {
    close(socket);
  }
}

std::string FakeNameServer::ResolvConf(int timeoutS) const {
  return "nameserver " + address +
         "\noptions timeout:" + std::to_string(timeoutS) + " attempts:1\n";
}
