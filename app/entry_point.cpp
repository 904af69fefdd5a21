#include "app/entry_point.h"

#include <exception>

#include "app/command_line.h"
#include "app/radio_link.h"
#include "app/restore_order.h"
#include "link/console_line.h"
#include "platform/platform.h"

const char* const kFailureSentence = "\nThe configuration could not be done.\n";

namespace {

int RunGuarded(RadioLinkC& radioLink) {
  // Anything the sequences do not handle themselves (memory exhausted, for
  // one) ends the run as a failure rather than an abort.
  try {
    return radioLink.Run();
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

int QuennwickMain(int argc, const wchar_t* const argv[]) {
  // A copy that another run of the tool started to finish its restore.
  std::wstring order;
  if (platform::TakeRestoreOrder(&order)) {
    return RestoreInAnothersPlace(order);
  }
  RadioLinkC radioLink;
  if (ParseCommandLine(argc, argv, radioLink) != 0) {
    PrintErrorLine({kUsageText});
    return -1;
  }
  if (RunGuarded(radioLink) != 0) {
    PrintErrorLine({kFailureSentence});
    return -1;
  }
  return 0;
}
