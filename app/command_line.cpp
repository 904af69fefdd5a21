#include "app/command_line.h"

#include <algorithm>
#include <array>

#include "app/radio_link.h"
#include "platform/platform.h"

const char* const kUsageText =
    "\nUsage: Quennwick [/force] [/device (OEM20|OEM22)]/ip <ip-address> "
    "/reboot y|n <path to configuration executable>";

namespace {

struct RadioModel {
  const wchar_t* key;
  const wchar_t* name;
};

constexpr std::array<RadioModel, 2> kRadioModels = {{
    {L"OEM20", L"Satel OEM20"},
    {L"OEM22", L"Satel OEM22"},
}};

// Only a to z change; every other character, other letters included, stays.
std::wstring UpperCased(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  });
  return text;
}

}  // namespace

int ApplyOptionValue(const std::wstring& option, const std::wstring& value,
                     RadioLinkC& radioLink) {
  if (option == L"/IP") {
    if (value.empty()) {
      return -1;
    }
    radioLink.deviceAddress = value;
    return 0;
  }
  if (option == L"/REBOOT") {
    if (value == L"Y") {
      radioLink.rebootAfterwards = true;
      return 0;
    }
    if (value == L"N") {
      radioLink.rebootAfterwards = false;
      return 0;
    }
    return -1;
  }
  if (option == L"/DEVICE") {
    for (const RadioModel& model : kRadioModels) {
      if (value == model.key) {
        radioLink.radioDeviceName = model.name;
      }
    }
  }
  return 0;
}

int ParseCommandLine(int argc, const wchar_t* const argv[],
                     RadioLinkC& radioLink) {
  if (argc <= 1) {
    return -1;
  }
  bool addressSeen = false;
  bool rebootSeen = false;
  bool pathSeen = false;

  for (int index = 1; index < argc; ++index) {
    const std::wstring argument = UpperCased(argv[index]);
    if (argument == L"/IP") {
      addressSeen = true;
    } else if (argument == L"/REBOOT") {
      rebootSeen = true;
    } else if (argument == L"/FORCE") {
      radioLink.force = true;
      continue;
    } else if (argument != L"/DEVICE") {
      if (pathSeen) {
        return -1;
      }
      // Upper-casing a path names another file where case matters.
      radioLink.configManagerPath =
          platform::PathKeepsCase() ? std::wstring(argv[index]) : argument;
      pathSeen = true;
      continue;
    }

    // The option takes the next argument as its value.
    if (index == argc - 1) {
      return -1;
    }
    ++index;
    const std::wstring value = UpperCased(argv[index]);
    if (!value.empty() && value.front() == L'/') {
      return -1;
    }
    if (ApplyOptionValue(argument, value, radioLink) != 0) {
      return -1;
    }
  }
  return addressSeen && rebootSeen && pathSeen ? 0 : -1;
}
