#include "platform/win32/win32_settings.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/win32/win32_text.h"

namespace velkaro {

namespace {

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (m_key) RegCloseKey(m_key);
  }
  HKEY* out() { return &m_key; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace

Win32Settings::Win32Settings(std::wstring subkey) : m_subkey(std::move(subkey)) {}

std::optional<std::string> Win32Settings::read(std::string_view key) {
  RegistryKey settings;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, m_subkey.c_str(), 0, KEY_QUERY_VALUE, settings.out()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = toWide(key);
  // The type and size first, so that a huge value is never read into memory.
  DWORD type = REG_NONE;
  DWORD bytes = 0;
  if (RegQueryValueExW(settings.get(), name.c_str(), nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ || bytes > (kLongestValue + 1) * sizeof(wchar_t)) {
    return std::nullopt;
  }
  // Room for a terminator the value may lack; a value written as an odd number of bytes loses
  // its last one.
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD read = bytes;
  if (RegQueryValueExW(settings.get(), name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(text.data()), &read) != ERROR_SUCCESS ||
      type != REG_SZ || read > bytes) {
    // Changed between the two questions: as good as unreadable.
    return std::nullopt;
  }
  // A REG_SZ ends at its first terminator, wherever the bytes stored go on.
  std::wstring_view value(text.data(), read / sizeof(wchar_t));
  value = value.substr(0, value.find(L'\0'));
  return toUtf8(value);
}

void Win32Settings::write(std::string_view key, std::string_view value) {
  RegistryKey settings;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, m_subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, settings.out(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::wstring text = toWide(value);
  RegSetValueExW(settings.get(), toWide(key).c_str(), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace velkaro
