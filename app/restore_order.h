// What a run hands over when it must end before its restore has: the
// settings that the restore reads, as one text that another process of
// the tool can take up (platform.h, SetRestoreOrder).
#ifndef QUENNWICK_APP_RESTORE_ORDER_H
#define QUENNWICK_APP_RESTORE_ORDER_H

#include <string>

class RadioLinkC;

// The order for `radioLink` as it stands: whether to reboot, whether the
// restore is the one after a passed first connection test (also while the
// test's outcome is not yet known), and the device's address.
std::wstring FormatRestoreOrder(const RadioLinkC& radioLink);

// Sets those settings of `radioLink` from `order`. Returns false, leaving
// them unchanged, for a text that FormatRestoreOrder did not make.
bool ReadRestoreOrder(const std::wstring& order, RadioLinkC& radioLink);

// The restore alone, for a process that has taken an order over: the
// closing sequence, then the failure sentence, since the run it finishes
// was stopped. Returns the exit code, -1.
int RestoreInAnothersPlace(const std::wstring& order);

#endif  // QUENNWICK_APP_RESTORE_ORDER_H
