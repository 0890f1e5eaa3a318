#include "platform/win32/mci_command.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <limits>

namespace velkaro {

namespace {

constexpr std::size_t kReplyLength = 128;

bool openAs(const std::wstring& path, const std::wstring& alias) {
  // The quotes keep spaces in the name; a Windows file name can hold no quote of its own.
  if (!mciCommand(L"open \"" + path + L"\" type mpegvideo alias " + alias)) return false;
  if (mciCommand(L"set " + alias + L" time format milliseconds")) return true;
  mciCommand(L"close " + alias);
  return false;
}

// The 8.3 form of a path where the volume keeps one; empty otherwise.
std::wstring shortPath(const std::wstring& path) {
  const DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (length == 0) return {};
  std::wstring shortened(length, L'\0');
  const DWORD written = GetShortPathNameW(path.c_str(), shortened.data(), length);
  if (written == 0 || written >= length) return {};
  shortened.resize(written);
  return shortened;
}

}  // namespace

std::optional<std::wstring> mciCommand(const std::wstring& command) {
  wchar_t reply[kReplyLength] = {};
  if (mciSendStringW(command.c_str(), reply, kReplyLength, nullptr) != 0) return std::nullopt;
  return std::wstring(reply);
}

std::wstring uniqueMciAlias(std::wstring_view stem) {
  static std::atomic<unsigned> next{0};
  return std::wstring(stem) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++next);
}

bool mciOpenSong(const std::wstring& path, const std::wstring& alias) {
  if (path.empty()) return false;
  if (openAs(path, alias)) return true;
  // Some MPEGVideo drivers refuse long paths that their short form opens.
  const std::wstring shortened = shortPath(path);
  return !shortened.empty() && shortened != path && openAs(shortened, alias);
}

std::optional<std::int32_t> mciNumber(const std::optional<std::wstring>& reply) {
  if (!reply || reply->empty()) return std::nullopt;
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = std::wcstoll(reply->c_str(), &end, 10);
  if (errno != 0 || end == reply->c_str() || *end != L'\0' ||
      value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace velkaro
