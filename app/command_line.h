// Reads the wide argument vector into the settings of a RadioLinkC.
#ifndef QUENNWICK_APP_COMMAND_LINE_H
#define QUENNWICK_APP_COMMAND_LINE_H

#include <string>

class RadioLinkC;

// Written to standard error, followed by a newline, for an unusable
// command line.
extern const char* const kUsageText;

// Fills the settings of `radioLink` from argv[1] onwards. Returns 0 when the
// command line is usable, -1 at the first reason it is not.
int ParseCommandLine(int argc, const wchar_t* const argv[],
                     RadioLinkC& radioLink);

// Tests and stores the value of "/IP", "/REBOOT" or "/DEVICE" (both
// upper-cased). Returns 0 when accepted, -1 when rejected.
int ApplyOptionValue(const std::wstring& option, const std::wstring& value,
                     RadioLinkC& radioLink);

#endif  // QUENNWICK_APP_COMMAND_LINE_H
