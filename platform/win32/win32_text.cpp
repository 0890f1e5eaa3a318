/*
 * Converts between UTF-8 and UTF-16, and from code page 936 to UTF-8, with the Windows conversion
 * calls: each first asks for the output length, then converts into a buffer of exactly that size.
 */
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <limits>

namespace velkaro {

std::wstring toWide(std::string_view utf8) {
  // Empty input, and input longer than an int can count, both give an empty string; the int cast
  // below relies on this bound.
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
  // Empty GBK input is valid and gives empty text, whereas bytes that fail the strict conversion
  // give nothing.
  if (gbk.empty()) return std::string();
  if (gbk.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  constexpr UINT kGbk = 936;
  const int size = static_cast<int>(gbk.size());
  const int length = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), size, nullptr, 0);
  // With MB_ERR_INVALID_CHARS, an invalid byte sequence makes the length call return zero.
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), size, wide.data(), length);
  return toUtf8(wide);
}

}  // namespace velkaro
