// Decides what goes back for each request: a scripted fault first, then a
// recorded reply when replaying, otherwise the device model's own answer.
#ifndef QUENNWICK_SIM_RESPONDER_H
#define QUENNWICK_SIM_RESPONDER_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sim/device_model.h"
#include "sim/fault_script.h"
#include "sim/replay.h"

namespace sim {

struct Response {
  enum class Ending { kKeepOpen, kClose, kReset };
  std::string bytes;                  // what is sent, possibly nothing
  int delayMs = 0;                    // before the first byte
  std::size_t pieceSize = 0;          // 0: all bytes at once
  int pieceDelayMs = 0;               // between two pieces
  Ending ending = Ending::kKeepOpen;  // what follows the bytes
};

// The device's reply to a request: %R1P,0,0:<code> CR LF.
std::string ReplyText(int code);

class Responder {
 public:
  Responder(DeviceModel& device, FaultScript script,
            std::optional<ReplayScript> recording)
      : model(device),
        faults(std::move(script)),
        replay(std::move(recording)) {}

  Response Answer(std::string_view frame);

  // The state of the device that the answers change.
  [[nodiscard]] const DeviceState& State() const { return model.State(); }

 private:
  // The reply before a fault shapes it: the fault's own return code, the
  // recorded reply when replaying without a fault, otherwise the model's.
  Response Chosen(std::string_view frame, const std::optional<Request>& request,
                  const std::optional<FaultAction>& fault);
  int CarryOut(const std::optional<Request>& request);

  DeviceModel& model;
  FaultScript faults;
  std::optional<ReplayScript> replay;
};

}  // namespace sim

#endif  // QUENNWICK_SIM_RESPONDER_H
