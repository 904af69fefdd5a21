// One request, one return code: echo the request, send it, gather the reply
// in the same buffer, echo the reply and read its return code.
#ifndef QUENNWICK_LINK_COMMAND_EXCHANGE_H
#define QUENNWICK_LINK_COMMAND_EXCHANGE_H

#include "link/simple_socket.h"

constexpr int kCommandBufferSize = 500;
constexpr unsigned kReplyWaitMs = 1000;
// Sub-match 1 is the return code.
constexpr const char* kReplyPattern = R"(%R1P,\d+,\d+:(\d+)(,.+)*)";

// Sends the zero-terminated request in `buffer` (kCommandBufferSize bytes)
// and leaves the reply there. Returns the reply's return code, or -1 when
// no reply or no recognisable reply came. A SocketExceptionC from the
// connection passes through. The same as EchoRequest, SendRequest and
// AwaitReplyCode in turn, for a caller that must do something between.
int ExchangeCommand(char* buffer, SimpleSocketC& connection);

// Echoes the request in `buffer`.
void EchoRequest(const char* buffer);

// Sends the request in `buffer`. Returns false when the send failed, and
// the connection is closed.
bool SendRequest(const char* buffer, SimpleSocketC& connection);

// Gathers the reply into `buffer`, echoes it and returns its return code,
// as ExchangeCommand does.
int AwaitReplyCode(char* buffer, SimpleSocketC& connection);

// Gathers reply bytes into `buffer`, pausing kReplyWaitMs before each read,
// until no more are waiting or 499 are held. Returns their number.
int ReceiveReply(char* buffer, SimpleSocketC& connection);

// The return code of the leftmost recognisable reply in `text`, or -1. A code
// too large for a 32-bit int gives INT32_MAX, still a rejection.
int ParseReturnCode(const char* text);

#endif  // QUENNWICK_LINK_COMMAND_EXCHANGE_H
