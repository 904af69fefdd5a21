#include "app/restore_order.h"

#include <exception>

#include "app/entry_point.h"
#include "app/radio_link.h"
#include "link/console_line.h"

namespace {

// One flag a character, then the address: "Y1DEVICEHOST".
constexpr std::size_t kAddressAt = 2;

bool ReadFlag(wchar_t text, wchar_t yes, wchar_t no, bool* flag) {
  if (text != yes && text != no) {
    return false;
  }
  *flag = text == yes;
  return true;
}

}  // namespace

std::wstring FormatRestoreOrder(const RadioLinkC& radioLink) {
  std::wstring order;
  order += radioLink.rebootAfterwards ? L'Y' : L'N';
  order += radioLink.firstTestFailed ? L'0' : L'1';
  order += radioLink.deviceAddress;
  return order;
}

bool ReadRestoreOrder(const std::wstring& order, RadioLinkC& radioLink) {
  bool reboot = false;
  bool firstTestPassed = false;
  if (order.size() <= kAddressAt || !ReadFlag(order[0], L'Y', L'N', &reboot) ||
      !ReadFlag(order[1], L'1', L'0', &firstTestPassed)) {
    return false;
  }
  radioLink.rebootAfterwards = reboot;
  radioLink.firstTestPassed = firstTestPassed;
  radioLink.deviceAddress = order.substr(kAddressAt);
  return true;
}

int RestoreInAnothersPlace(const std::wstring& order) {
  RadioLinkC radioLink;
  if (ReadRestoreOrder(order, radioLink)) {
    try {
      radioLink.CloseLink();
    } catch (const std::exception&) {
      // As in any run: memory exhausted is a failure, not an abort.
    }
  }
  PrintErrorLine({kFailureSentence});
  return -1;
}
