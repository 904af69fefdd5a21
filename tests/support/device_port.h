// A socket bound to the device port of a loopback address: the start of
// every listener and every held address of the tests.
#ifndef QUENNWICK_TESTS_SUPPORT_DEVICE_PORT_H
#define QUENNWICK_TESTS_SUPPORT_DEVICE_PORT_H

#include <netinet/in.h>

#include <string>

// A TCP socket bound to `address`:kDevicePort, with the address in
// *bound; -1 with errno set (EADDRINUSE when another holds the port there)
// and nothing left open. A listener binds `reusable`, so that one that
// has just closed there is no obstacle; an address held only bound must
// not be, or another socket could bind it too.
int BindDevicePort(const std::string& address, sockaddr_in* bound,
                   bool reusable);

#endif  // QUENNWICK_TESTS_SUPPORT_DEVICE_PORT_H
