// The command-line parser over any argument vector. Arguments are the
// input's pieces between zero bytes; a byte above 0x7F stands for a wide
// character beyond Latin-1, so that non-ASCII text is tried too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/radio_link.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool IsLowerCaseLetter(wchar_t c) { return c >= L'a' && c <= L'z'; }

bool HasLowerCaseLetter(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), IsLowerCaseLetter);
}

std::wstring UpperCased(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) {
    return IsLowerCaseLetter(c) ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  });
  return text;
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
  std::vector<const wchar_t*> argv(arguments.size() + 1, nullptr);
  std::transform(arguments.begin(), arguments.end(), argv.begin(),
                 [](const std::wstring& argument) { return argument.c_str(); });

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
    const std::wstring& path = radioLink.configManagerPath;
    const bool pathGiven =
        std::any_of(arguments.begin() + 1, arguments.end(),
                    [&path](const std::wstring& argument) {
                      return path == argument || path == UpperCased(argument);
                    });
    FUZZ_CHECK(pathGiven);
  }
  FUZZ_CHECK(radioLink.connection.socketHandle == platform::kInvalidSocket);
  return 0;
}
