// The simulator's network side: listens on ADDRESS:61969 and serves one
// connection after another until SIGINT or SIGTERM, or until it has served
// the number of connections asked for.
#ifndef QUENNWICK_SIM_SERVER_H
#define QUENNWICK_SIM_SERVER_H

#include <ostream>
#include <string>

#include "sim/device_model.h"
#include "sim/event_log.h"
#include "sim/responder.h"

namespace sim {

constexpr int kDevicePort = 61969;

struct ServerSetup {
  std::string address;
  int connections = 0;  // 0: no limit
};

// Returns the process's exit code: 0 after a normal end, 1 when it cannot
// listen or accept. Progress goes to `out`, problems to `err`.
int Serve(const ServerSetup& setup, Responder& responder, EventLog& log,
          std::ostream& out, std::ostream& err);

}  // namespace sim

#endif  // QUENNWICK_SIM_SERVER_H
