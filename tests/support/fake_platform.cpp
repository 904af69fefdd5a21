#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "bridge/step_pause.h"
#include "link/command_exchange.h"
#include "platform/platform.h"
#include "platform/test_hooks.h"

namespace fake {

namespace {

struct Arrival {
  enum class Kind { kBytes, kClose, kReset };
  Kind kind = Kind::kBytes;
  std::string bytes;
  long long atMs = 0;
};

struct State {
  Device device;
  // What is on its way to the tool over the open connection.
  std::deque<Arrival> inbound;
};

State& TheState() {
  static State state;
  return state;
}

std::string WithoutTerminator(std::string request) {
  if (request.size() >= 2 &&
      request.compare(request.size() - 2, 2, "\n\r") == 0) {
    request.resize(request.size() - 2);
  }
  return request;
}

bool ResetHasArrived(const State& state) {
  return std::any_of(state.inbound.begin(), state.inbound.end(),
                     [&state](const Arrival& arrival) {
                       return arrival.kind == Arrival::Kind::kReset &&
                              arrival.atMs <= state.device.nowMs;
                     });
}

void Schedule(State& state, const Response& response) {
  const long long sentAt = state.device.nowMs;
  for (const Segment& segment : response.segments) {
    state.inbound.push_back(
        {Arrival::Kind::kBytes, segment.bytes, sentAt + segment.delayMs});
  }
  if (response.ending == Ending::kPeerCloses) {
    state.inbound.push_back(
        {Arrival::Kind::kClose, "", sentAt + response.endingDelayMs});
  } else if (response.ending == Ending::kConnectionResets) {
    state.inbound.push_back(
        {Arrival::Kind::kReset, "", sentAt + response.endingDelayMs});
  }
}

}  // namespace

Response Code(int code) {
  return Raw("%R1P,0,0:" + std::to_string(code) + "\r\n");
}

Response Raw(const std::string& text) {
  Response response;
  response.segments.push_back({text, 0});
  return response;
}

Response PeerCloses() {
  Response response;
  response.ending = Ending::kPeerCloses;
  return response;
}

Response Resets() {
  Response response;
  response.ending = Ending::kConnectionResets;
  return response;
}

Response SendFails() {
  Response response;
  response.sendFails = true;
  return response;
}

std::vector<std::string> Device::Requests() const {
  std::vector<std::string> requests;
  for (const std::string& entry : trace) {
    if (entry.rfind("send ", 0) == 0) {
      requests.push_back(entry.substr(5));
    }
  }
  return requests;
}

std::vector<std::string> Device::Steps() const {
  const std::string replyWait = "pause " + std::to_string(kReplyWaitMs);
  const std::string stepPause = "pause " + std::to_string(kStepPauseMs);
  std::vector<std::string> steps;
  for (const std::string& entry : trace) {
    // Reply waits belong to their exchange; the exchange tests check them.
    if (entry.rfind("resolve ", 0) == 0 || entry == replyWait) {
      continue;
    }
    if (entry.rfind("send ", 0) == 0) {
      steps.push_back(entry.substr(5));
    } else if (entry.rfind("send-failed ", 0) == 0) {
      // Appended, not "!" + substr(): GCC 12 warns falsely (-Wrestrict)
      // of a literal + std::string sum at -O2 in C++20.
      steps.push_back(std::string("!").append(entry, 12));
    } else if (entry == stepPause) {
      steps.emplace_back("~");
    } else {
      steps.push_back(entry);
    }
  }
  return steps;
}

Device& TheDevice() { return TheState().device; }

void Reset() { TheState() = State(); }

}  // namespace fake

// The platform calls, answered from the state above.
namespace platform {

// The scripted process holds nothing.
struct StartedProcess {};

struct AddressList {
  int unused = 0;
};

namespace {

constexpr SocketHandle kFakeSocket = 7;

}  // namespace

int StartSocketLibrary() {
  fake::Device& device = fake::TheDevice();
  if (device.startResult != 0) {
    return device.startResult;
  }
  ++device.starts;
  return 0;
}

void ReleaseSocketLibrary() { ++fake::TheDevice().releases; }

int SocketLibraryStartsHeld() {
  return fake::TheDevice().starts - fake::TheDevice().releases;
}

int ResolveAddress(const std::wstring& host, const std::wstring& service,
                   AddressList** list) {
  fake::Device& device = fake::TheDevice();
  device.trace.push_back("resolve " + std::string(host.begin(), host.end()) +
                         ":" + std::string(service.begin(), service.end()));
  if (device.resolveResult != 0) {
    return device.resolveResult;
  }
  *list = new AddressList;
  return 0;
}

AddressEntry FirstAddressEntry(const AddressList* /*list*/) {
  return AddressEntry{};
}

void FreeAddressList(AddressList* list) {
  if (SocketLibraryStartsHeld() <= 0) {
    ++fake::TheDevice().listsFreedWithoutAStart;
  }
  delete list;
}

std::wstring FormatDecimal(int value) { return std::to_wstring(value); }

SocketHandle CreateSocket(int /*family*/, int /*type*/, int /*protocol*/) {
  return fake::TheDevice().socketFails ? kInvalidSocket : kFakeSocket;
}

int ConnectSocket(SocketHandle /*socket*/, const AddressEntry& /*entry*/) {
  fake::State& state = fake::TheState();
  int result = 0;
  if (!state.device.connectResults.empty()) {
    result = state.device.connectResults.front();
    state.device.connectResults.pop_front();
  }
  state.device.trace.push_back(result == 0 ? "connect" : "connect-failed");
  state.inbound.clear();
  return result;
}

int SetBlockingMode(SocketHandle /*socket*/) { return 0; }

int SendBytes(SocketHandle /*socket*/, const char* data, int length) {
  fake::State& state = fake::TheState();
  const std::string bytes(data, static_cast<std::size_t>(length));
  const std::string request = fake::WithoutTerminator(bytes);
  fake::Response response = fake::Code(0);
  auto answers = state.device.answers.find(request);
  if (answers != state.device.answers.end() && !answers->second.empty()) {
    response = answers->second.front();
    answers->second.pop_front();
  }
  if (response.sendFails) {
    state.device.trace.push_back("send-failed " + request);
    return -1;
  }
  state.device.trace.push_back("send " + request);
  state.device.received += bytes;
  fake::Schedule(state, response);
  return length;
}

int ReceiveBytes(SocketHandle /*socket*/, char* buffer, int length) {
  fake::State& state = fake::TheState();
  if (state.inbound.empty()) {
    ADD_FAILURE() << "the tool waits for a reply that never comes";
    return -1;
  }
  // A blocking receive: the clock runs on until something arrives.
  state.device.nowMs = std::max(state.device.nowMs, state.inbound.front().atMs);
  if (fake::ResetHasArrived(state)) {
    // A reset throws away whatever had not been read yet.
    state.inbound.clear();
    return -1;
  }
  fake::Arrival& next = state.inbound.front();
  if (next.kind == fake::Arrival::Kind::kClose) {
    return 0;
  }
  // One segment per receive at most: TCP may deliver pieces separately.
  const std::size_t count =
      std::min(next.bytes.size(), static_cast<std::size_t>(length));
  std::memcpy(buffer, next.bytes.data(), count);
  next.bytes.erase(0, count);
  if (next.bytes.empty()) {
    state.inbound.pop_front();
  }
  return static_cast<int>(count);
}

int BytesWaiting(SocketHandle /*socket*/, std::uint32_t* count) {
  const fake::State& state = fake::TheState();
  *count = 0;
  if (fake::ResetHasArrived(state)) {
    return 0;
  }
  for (const fake::Arrival& arrival : state.inbound) {
    if (arrival.kind != fake::Arrival::Kind::kBytes ||
        arrival.atMs > state.device.nowMs) {
      break;
    }
    *count += static_cast<std::uint32_t>(arrival.bytes.size());
  }
  return 0;
}

void CloseSocket(SocketHandle /*socket*/) {
  fake::State& state = fake::TheState();
  state.device.trace.emplace_back("close");
  state.inbound.clear();
}

void Pause(unsigned milliseconds) {
  fake::Device& device = fake::TheDevice();
  device.nowMs += milliseconds;
  device.trace.push_back("pause " + std::to_string(milliseconds));
}

void HoldStopRequests() {
  fake::Device& device = fake::TheDevice();
  if (device.heldFromTraceIndex < 0) {
    device.heldFromTraceIndex = static_cast<long>(device.trace.size());
  }
}

bool StopRequested() {
  const fake::Device& device = fake::TheDevice();
  const std::vector<std::string> sent = device.Requests();
  return device.heldFromTraceIndex >= 0 && !device.stopArrivesWith.empty() &&
         std::find(sent.begin(), sent.end(), device.stopArrivesWith) !=
             sent.end();
}

void SetRestoreOrder(const std::wstring& order) {
  fake::Device& device = fake::TheDevice();
  std::vector<std::wstring>& orders = device.restoreOrders;
  if (orders.empty() || orders.back() != order) {
    orders.push_back(order);
    device.restoreOrderTraceLengths.push_back(device.trace.size());
  }
}

void SendLastRestoreRequest(const std::function<bool()>& send) {
  if (send()) {
    SetRestoreOrder(L"");
  }
}

bool TakeRestoreOrder(std::wstring* order) {
  const fake::Device& device = fake::TheDevice();
  if (device.handedOverOrder.empty()) {
    return false;
  }
  *order = device.handedOverOrder;
  return true;
}

StartedProcess* StartProcess(const std::wstring& application,
                             const std::wstring& directory) {
  fake::Device& device = fake::TheDevice();
  device.launches.push_back({application, directory});
  device.trace.emplace_back("launch");
  if (device.processStartThrows) {
    throw std::bad_alloc();
  }
  if (!device.processStarts || StopRequested()) {
    return nullptr;
  }
  return new StartedProcess;
}

bool WaitForProcess(StartedProcess* /*process*/) {
  fake::Device& device = fake::TheDevice();
  device.trace.emplace_back("wait");
  return !device.stopAskedDuringWait;
}

bool StandardOutputIsTerminal() { return fake::TheDevice().outputIsTerminal; }

void WriteStandardOutput(const char* text, std::size_t length) {
  fake::TheDevice().standardOutput.append(text, length);
}

void WriteStandardError(const char* text, std::size_t length) {
  fake::TheDevice().standardError.append(text, length);
}

bool GetProcessExitCode(const StartedProcess* /*process*/,
                        std::uint32_t* exitCode) {
  const fake::Device& device = fake::TheDevice();
  if (!device.exitCodeKnown) {
    return false;
  }
  *exitCode = device.processExitCode;
  return true;
}

void ReleaseProcess(StartedProcess* process) {
  fake::TheDevice().trace.emplace_back("close-process");
  delete process;
}

}  // namespace platform
