// A device for the Windows tests, over Winsock on a loopback address of
// its own: it serves connections one after another, accepts every request
// and records it, calling a test's function first; past its first
// `answered` connections it records the requests and answers none. Every
// wait is bounded, and the device stops when it is destroyed.
#ifndef QUENNWICK_TESTS_WIN32_WINSOCK_DEVICE_H
#define QUENNWICK_TESTS_WIN32_WINSOCK_DEVICE_H

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/simple_socket.h"
#include "tests/support/loopback_address.h"
#include "tests/support/requests.h"

class WinsockDevice {
 public:
  using Clock = std::chrono::steady_clock;

  // `onRequest` runs on the device's thread with each request, its LF CR
  // removed, before the reply.
  explicit WinsockDevice(
      std::function<void(const std::string&)> beforeReply = nullptr,
      int answered = -1)
      : onRequest(std::move(beforeReply)), answeredConnections(answered) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    address = OnAFreeAddress([this](const std::string& candidate) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_port = htons(static_cast<u_short>(kDevicePort));
      inet_pton(AF_INET, candidate.c_str(), &local.sin_addr);
      listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (bind(listener, reinterpret_cast<const sockaddr*>(&local),
               sizeof(local)) == 0 &&
          listen(listener, 4) == 0) {
        return false;
      }
      closesocket(listener);
      listener = INVALID_SOCKET;
      return true;
    });
    if (listener != INVALID_SOCKET) {
      server = std::thread([this] { Serve(); });
    }
  }
  WinsockDevice(const WinsockDevice&) = delete;
  WinsockDevice& operator=(const WinsockDevice&) = delete;
  ~WinsockDevice() {
    stopping = true;
    if (server.joinable()) {
      server.join();
    }
    closesocket(listener);
    WSACleanup();
  }

  bool Listening() const { return listener != INVALID_SOCKET; }
  std::wstring Address() const {
    return std::wstring(address.begin(), address.end());
  }

  std::vector<std::string> Requests() {
    const std::lock_guard<std::mutex> lock(guard);
    return received;
  }

  // How many connections it has taken.
  int Connections() const { return connections; }

  // When each request arrived.
  std::vector<Clock::time_point> RequestTimes() {
    const std::lock_guard<std::mutex> lock(guard);
    return times;
  }

  // Waits, at most `limitMs`, until the device has `count` requests.
  bool AwaitRequests(std::size_t count, int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 50) {
      if (Requests().size() >= count) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  // Ready within 50 ms; false otherwise.
  static bool Readable(SOCKET socket) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    timeval wait{0, 50000};
    return select(0, &ready, nullptr, nullptr, &wait) == 1;
  }

  void Serve() {
    while (!stopping) {
      if (!Readable(listener)) {
        continue;
      }
      const SOCKET peer = accept(listener, nullptr, nullptr);
      if (peer != INVALID_SOCKET) {
        ++connections;
        ServeConnection(peer, answeredConnections < 0 ||
                                  connections <= answeredConnections);
        closesocket(peer);
      }
    }
  }

  void ServeConnection(SOCKET peer, bool answering) {
    std::string pending;
    while (!stopping) {
      if (!Readable(peer)) {
        continue;
      }
      char chunk[512];
      const int count = recv(peer, chunk, sizeof(chunk), 0);
      if (count <= 0) {
        return;
      }
      pending.append(chunk, static_cast<std::size_t>(count));
      for (std::size_t end = pending.find("\n\r"); end != std::string::npos;
           end = pending.find("\n\r")) {
        const std::string request = pending.substr(0, end);
        pending.erase(0, end + 2);
        {
          const std::lock_guard<std::mutex> lock(guard);
          times.push_back(Clock::now());
          received.push_back(request);
        }
        if (onRequest) {
          onRequest(request);
        }
        if (!answering) {
          continue;
        }
        send(peer, requests::kAcceptedReply.data(),
             static_cast<int>(requests::kAcceptedReply.size()), 0);
      }
    }
  }

  std::function<void(const std::string&)> onRequest;
  int answeredConnections;
  std::atomic<int> connections{0};
  SOCKET listener = INVALID_SOCKET;
  std::string address;
  std::atomic<bool> stopping{false};
  std::mutex guard;
  std::vector<std::string> received;
  std::vector<Clock::time_point> times;
  std::thread server;
};

#endif  // QUENNWICK_TESTS_WIN32_WINSOCK_DEVICE_H
