// A device that accepts every request: it answers each one with return
// code 0. For trying the tool without hardware.
//   quennwick_accepting_device [ADDRESS [CONNECTIONS]]
// Listens on ADDRESS:61969 (127.0.0.1 by default), says so on standard
// output once it listens, serves CONNECTIONS connections (2 by default, one
// for each of the tool's sequences) and ends. It gives up after 10 s
// without a connection.
#include <cstdlib>
#include <iostream>
#include <string>

#include "link/simple_socket.h"
#include "tests/support/loopback_device.h"

int main(int argc, char* argv[]) {
  const std::string address = argc > 1 ? argv[1] : "127.0.0.1";
  const int connections = argc > 2 ? std::atoi(argv[2]) : 2;
  if (argc > 3 || connections < 1) {
    std::cerr << "usage: quennwick_accepting_device [ADDRESS [CONNECTIONS]]"
              << std::endl;
    return 2;
  }
  int requests = 0;
  {
    const LoopbackDevice device(
        address,
        [&requests](int peer) {
          for (std::string request = ReadRequest(peer); !request.empty();
               request = ReadRequest(peer)) {
            ++requests;
            SendText(peer, "%R1P,0,0:0\r\n");
          }
        },
        connections);
    if (!device.Listening()) {
      std::cerr << "cannot listen on " << address << ":" << kDevicePort
                << std::endl;
      return 1;
    }
    std::cout << "listening on " << address << ":" << kDevicePort << std::endl;
  }
  std::cout << "accepted " << requests << " requests" << std::endl;
  return 0;
}
