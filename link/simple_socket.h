// The tool's one connection to the device: a blocking IPv4 TCP client on the
// device port. Network failures inside Write and Read close the connection
// and return 0; only using a connection that holds no socket throws.
#ifndef QUENNWICK_LINK_SIMPLE_SOCKET_H
#define QUENNWICK_LINK_SIMPLE_SOCKET_H

#include <cstdint>
#include <exception>
#include <string>

#include "platform/platform.h"

constexpr int kDevicePort = 61969;

// Thrown by SimpleSocketC::Write and ::Read when there is no connection.
class SocketExceptionC : public std::exception {
 public:
  explicit SocketExceptionC(std::string text);
  SocketExceptionC(const SocketExceptionC& other) = default;
  SocketExceptionC& operator=(const SocketExceptionC&) = delete;
  ~SocketExceptionC() override;

  [[nodiscard]] const char* what() const noexcept override;

 private:
  std::string message;
};

class SimpleSocketC {
 public:
  SimpleSocketC() = default;
  SimpleSocketC(const SimpleSocketC&) = delete;
  SimpleSocketC& operator=(const SimpleSocketC&) = delete;
  // Closes a connection still open, as Close does.
  ~SimpleSocketC();

  // Connects to `host` on kDevicePort; only allowed while not connected.
  // Returns 0 when connected, otherwise non-zero with nothing left open.
  int Connect(const std::wstring& host);

  // Ends the connection; harmless when there is none.
  void Close();

  // Sends `length` bytes once. Returns the count the platform accepted, or
  // 0 after a failure, which also closes the connection.
  int Write(const char* data, int length);

  // Receives at most capacity - 1 bytes and stores a NUL behind them.
  // Returns their count; 0 when the peer has closed (the connection stays
  // open) or after a failure (the connection is closed, buffer untouched).
  int Read(char* buffer, int capacity);

  // Whether the connection holds a socket: false before Connect, and after
  // Close or a failure.
  [[nodiscard]] bool HoldsSocket() const {
    return socketHandle != platform::kInvalidSocket;
  }

  // Stores in *count how many received bytes wait to be read. Returns 0, or
  // non-zero when the connection holds no socket or the query failed.
  int BytesWaiting(std::uint32_t* count) const;

  // The open socket, or platform::kInvalidSocket.
  platform::SocketHandle socketHandle = platform::kInvalidSocket;
};

#endif  // QUENNWICK_LINK_SIMPLE_SOCKET_H
