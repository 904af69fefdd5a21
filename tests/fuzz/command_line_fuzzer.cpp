// The command-line parser over any argument vector. Arguments are the
// input's pieces between zero bytes; a byte above 0x7F stands for a wide
// character beyond Latin-1, so that non-ASCII text is tried too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/radio_link.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool HasLowerCaseLetter(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c >= L'a' && c <= L'z') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::wstring> arguments = {L"Quennwick"};
  std::wstring current;
  for (std::size_t at = 0; at < size; ++at) {
    if (data[at] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(
          static_cast<wchar_t>(data[at] < 0x80 ? data[at] : 0x0400 + data[at]));
    }
  }
  if (size > 0) {
    arguments.push_back(current);
  }
  std::vector<const wchar_t*> argv;
  for (const std::wstring& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  argv.push_back(nullptr);

  RadioLinkC radioLink;
  const int result = ParseCommandLine(static_cast<int>(arguments.size()),
                                      argv.data(), radioLink);
  FUZZ_CHECK(result == 0 || result == -1);
  if (result == 0) {
    FUZZ_CHECK(!radioLink.deviceAddress.empty());
    FUZZ_CHECK(radioLink.deviceAddress.front() != L'/');
    FUZZ_CHECK(!HasLowerCaseLetter(radioLink.deviceAddress));
    FUZZ_CHECK(radioLink.radioDeviceName.empty() ||
               radioLink.radioDeviceName == L"Satel OEM20" ||
               radioLink.radioDeviceName == L"Satel OEM22");
    // The path is one of the arguments, as typed or upper-cased.
    bool pathGiven = false;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
      std::wstring upper = arguments[at];
      for (wchar_t& c : upper) {
        c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
      }
      pathGiven = pathGiven || radioLink.configManagerPath == arguments[at] ||
                  radioLink.configManagerPath == upper;
    }
    FUZZ_CHECK(pathGiven);
  }
  FUZZ_CHECK(radioLink.connection.socketHandle == platform::kInvalidSocket);
  return 0;
}
