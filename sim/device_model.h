// What the simulated device keeps and how each request changes it.
#ifndef QUENNWICK_SIM_DEVICE_MODEL_H
#define QUENNWICK_SIM_DEVICE_MODEL_H

#include <string>
#include <utility>

#include "sim/request.h"

namespace sim {

// Return codes of the simulated device; 0 accepts a request.
enum ReturnCode : int {
  kAccepted = 0,
  kMalformedRequest = 1,  // not a request at all
  kUnknownCommand = 2,    // a request, but no command the device knows
  kBadFields = 3,         // a known command with fields it does not take
  kRefused = 4,           // well formed, but the device cannot do it now
};

// Rate codes as the device numbers its baud rates.
constexpr int kRate38400 = 8;
constexpr int kRate115200 = 10;

struct DeviceState {
  int rclPortRate = kRate115200;
  int radioPortRate = kRate115200;
  int radioRate = kRate115200;  // the radio's own line speed
  std::string radioModel;       // empty until configured
  bool serviceMode = false;
  bool forwarding = false;  // internal radio port forwarded to the RCL port
  int reboots = 0;
};

// The state in which a run that was stopped after preparing leaves the
// device: both ports and the radio at 38400, SERVICE mode and forwarding on.
inline DeviceState LeftPrepared() {
  DeviceState prepared;
  prepared.rclPortRate = kRate38400;
  prepared.radioPortRate = kRate38400;
  prepared.radioRate = kRate38400;
  prepared.serviceMode = true;
  prepared.forwarding = true;
  return prepared;
}

// Ways of the device that the tool's sequences were written for. All off,
// the device takes every well-formed request of its command set.
struct DeviceBehaviour {
  // The internal radio port rejects 38400 baud until a radio model has
  // been configured.
  bool needsRadioModel = false;
  // The radio keeps its own rate until its port is set with last flag 0;
  // otherwise it follows every rate change of its port. The connection test
  // fails while the two differ.
  bool radioKeepsItsRate = false;
  // The connection test fails whatever the rates are.
  bool connectionTestFails = false;
};

class DeviceModel {
 public:
  explicit DeviceModel(DeviceBehaviour chosen, DeviceState start = {})
      : behaviour(chosen), state(std::move(start)) {}

  // Carries out one request, or refuses it; returns the return code.
  int Carry(const Request& request);

  [[nodiscard]] const DeviceState& State() const { return state; }

 private:
  int SetPortBaudRate(const Request& request);
  int SetRadioDevice(const Request& request);
  int SetServiceMode(const Request& request);
  [[nodiscard]] int TestRadioConnection(const Request& request) const;
  int StartPortForwarding(const Request& request);
  int StopPortForwarding(const Request& request);
  int RebootDevice(const Request& request);

  DeviceBehaviour behaviour;
  DeviceState state;
};

// One line, as the log and the scenario files compare it:
// rcl=115200 radio-port=115200 radio=115200 model=none service=off
// forwarding=off reboots=0
std::string DescribeState(const DeviceState& state);

}  // namespace sim

#endif  // QUENNWICK_SIM_DEVICE_MODEL_H
