#include "sim/device_model.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace sim {

namespace {

constexpr std::uint32_t kSetPortBaudRate = 30169;
constexpr std::uint32_t kSetRadioDevice = 5120;
constexpr std::uint32_t kSetServiceMode = 30173;
constexpr std::uint32_t kTestRadioConnection = 30166;
constexpr std::uint32_t kStartPortForwarding = 30164;
constexpr std::uint32_t kStopPortForwarding = 30165;
constexpr std::uint32_t kRebootDevice = 112;

constexpr std::uint32_t kRclPort = 0;
constexpr std::uint32_t kRadioPort = 1;

const std::string_view kKnownRadioModels[] = {"Satel OEM20", "Satel OEM22"};

// True when the fields are numbers, one per entry of `allowed`, and each is
// one of the values its entry lists.
bool NumbersAmong(
    const Request& request,
    std::initializer_list<std::initializer_list<std::uint32_t>> allowed) {
  if (request.fields.size() != allowed.size()) {
    return false;
  }
  auto field = request.fields.begin();
  for (const auto& values : allowed) {
    if (field->quoted) {
      return false;
    }
    bool found = false;
    for (const std::uint32_t value : values) {
      found = found || field->number == value;
    }
    if (!found) {
      return false;
    }
    ++field;
  }
  return true;
}

std::string BaudText(int rateCode) {
  switch (rateCode) {
    case kRate38400:
      return "38400";
    case kRate115200:
      return "115200";
    default:
      return "code" + std::to_string(rateCode);
  }
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

int DeviceModel::Carry(const Request& request) {
  switch (request.command) {
    case kSetPortBaudRate:
      return SetPortBaudRate(request);
    case kSetRadioDevice:
      return SetRadioDevice(request);
    case kSetServiceMode:
      return SetServiceMode(request);
    case kTestRadioConnection:
      return TestRadioConnection(request);
    case kStartPortForwarding:
      return StartPortForwarding(request);
    case kStopPortForwarding:
      return StopPortForwarding(request);
    case kRebootDevice:
      return RebootDevice(request);
    default:
      return kUnknownCommand;
  }
}

int DeviceModel::SetPortBaudRate(const Request& request) {
  if (!NumbersAmong(
          request,
          {{kRclPort, kRadioPort}, {kRate38400, kRate115200}, {0, 1}})) {
    return kBadFields;
  }
  const std::uint32_t port = request.fields[0].number;
  const int rate = static_cast<int>(request.fields[1].number);
  const bool lastFlagZero = request.fields[2].number == 0;
  if (port == kRclPort) {
    state.rclPortRate = rate;
    return kAccepted;
  }
  if (behaviour.needsRadioModel && rate == kRate38400 &&
      state.radioModel.empty()) {
    return kRefused;
  }
  state.radioPortRate = rate;
  if (lastFlagZero || !behaviour.radioKeepsItsRate) {
    state.radioRate = rate;
  }
  return kAccepted;
}

int DeviceModel::SetRadioDevice(const Request& request) {
  if (request.fields.size() != 2 || request.fields[0].quoted ||
      request.fields[0].number != kRadioPort || !request.fields[1].quoted) {
    return kBadFields;
  }
  const std::string& name = request.fields[1].text;
  const auto* const known = std::find(std::begin(kKnownRadioModels),
                                      std::end(kKnownRadioModels), name);
  if (known == std::end(kKnownRadioModels)) {
    return kBadFields;
  }
  state.radioModel = name;
  return kAccepted;
}

int DeviceModel::SetServiceMode(const Request& request) {
  if (!NumbersAmong(request, {{1}, {0, 1}})) {
    return kBadFields;
  }
  state.serviceMode = request.fields[1].number == 1;
  return kAccepted;
}

int DeviceModel::TestRadioConnection(const Request& request) const {
  if (!NumbersAmong(request, {{1}, {1}})) {
    return kBadFields;
  }
  const bool radioAnswers =
      !behaviour.connectionTestFails && state.radioPortRate == state.radioRate;
  return radioAnswers ? kAccepted : kRefused;
}

int DeviceModel::StartPortForwarding(const Request& request) {
  if (!NumbersAmong(request, {{kRclPort}, {kRadioPort}})) {
    return kBadFields;
  }
  state.forwarding = true;
  return kAccepted;
}

int DeviceModel::StopPortForwarding(const Request& request) {
  if (!NumbersAmong(request, {{kRclPort, kRadioPort}, {23}})) {
    return kBadFields;
  }
  state.forwarding = false;
  return kAccepted;
}

int DeviceModel::RebootDevice(const Request& request) {
  if (!NumbersAmong(request, {{2}})) {
    return kBadFields;
  }
  // SERVICE mode and forwarding live only until the device restarts; the
  // port rates and the radio model are its stored configuration.
  ++state.reboots;
  state.serviceMode = false;
  state.forwarding = false;
  return kAccepted;
}

std::string DescribeState(const DeviceState& state) {
  return "rcl=" + BaudText(state.rclPortRate) +
         " radio-port=" + BaudText(state.radioPortRate) +
         " radio=" + BaudText(state.radioRate) + " model=" +
         (state.radioModel.empty() ? std::string("none")
                                   : "\"" + state.radioModel + "\"") +
         " service=" + OnOff(state.serviceMode) +
         " forwarding=" + OnOff(state.forwarding) +
         " reboots=" + std::to_string(state.reboots);
}

}  // namespace sim
