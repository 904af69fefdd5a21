// Conversion between the tool's wide strings and the bytes the operating
// system takes. Bytes that are not valid UTF-8 travel as the lone
// surrogates U+DC80..U+DCFF, so any byte string converts to wide text and
// back unchanged.
#ifndef QUENNWICK_PLATFORM_POSIX_WIDE_TEXT_H
#define QUENNWICK_PLATFORM_POSIX_WIDE_TEXT_H

#include <string>

namespace platform {

std::wstring WideFromBytes(const std::string& bytes);
std::string BytesFromWide(const std::wstring& text);

}  // namespace platform

#endif  // QUENNWICK_PLATFORM_POSIX_WIDE_TEXT_H
