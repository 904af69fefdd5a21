// The device's requests, each formed into a request buffer of
// kCommandBufferSize bytes in place of what it held. Nothing is sent here.
#ifndef QUENNWICK_LINK_DEVICE_COMMANDS_H
#define QUENNWICK_LINK_DEVICE_COMMANDS_H

namespace device_commands {

constexpr int kRclPort = 0;
constexpr int kInternalRadioPort = 1;
constexpr int kRate38400 = 8;
constexpr int kRate115200 = 10;

enum class LastFlag { kZero, kOne };
enum class ServiceMode { kOff, kOn };

void SetPortBaudRate(char* buffer, int port, int rateCode, LastFlag lastFlag);
// `radioName` is inserted as it stands, between double quotes.
void SetRadioDevice(char* buffer, int port, const char* radioName);
void SetServiceMode(char* buffer, ServiceMode mode);
void TestRadioConnection(char* buffer);
void StartPortForwarding(char* buffer);
// `port` is kRclPort or kInternalRadioPort.
void StopPortForwarding(char* buffer, int port);
void RebootDevice(char* buffer);

}  // namespace device_commands

#endif  // QUENNWICK_LINK_DEVICE_COMMANDS_H
