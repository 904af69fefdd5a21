#include "platform/posix/wide_text.h"

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

constexpr char32_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Length and value of the well-formed UTF-8 sequence at bytes[at], or 0 when
// there is none (overlong forms, surrogates and values past U+10FFFF are
// not well formed).
std::size_t DecodeSequence(const std::string& bytes, std::size_t at,
                           char32_t* value) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t minimum = 0;
  char32_t code = 0;
  if (lead < 0x80U) {
    *value = lead;
    return 1;
  }
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    minimum = 0x80;
    code = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    minimum = 0x800;
    code = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    minimum = 0x10000;
    code = lead & 0x07U;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!IsContinuation(next)) {
      return 0;
    }
    code = (code << 6U) | (next & 0x3FU);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  *value = code;
  return length;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (code >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((code >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  }
}

}  // namespace

std::wstring WideFromBytes(const std::string& bytes) {
  std::wstring text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    char32_t code = 0;
    const std::size_t length = DecodeSequence(bytes, at, &code);
    if (length == 0) {
      code = kEscapeBase + static_cast<unsigned char>(bytes[at]);
      at += 1;
    } else {
      at += length;
    }
    text.push_back(static_cast<wchar_t>(code));
  }
  return text;
}

std::string BytesFromWide(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t character : text) {
    const auto code = static_cast<char32_t>(character);
    if (code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF) {
      bytes.push_back(static_cast<char>(code - kEscapeBase));
    } else {
      AppendUtf8(bytes, code);
    }
  }
  return bytes;
}

}  // namespace platform
