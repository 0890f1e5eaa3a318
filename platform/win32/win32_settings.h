#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ports/settings.h"

namespace velkaro {

// Settings as text values (REG_SZ) of one key under HKEY_CURRENT_USER, by default
// Software\Velkaro. A value that is missing, of another type, longer than a setting can be or
// unreadable reads as nothing; a write that fails is lost without a word. The key is made when
// the first value is written.
class Win32Settings final : public Settings {
 public:
  explicit Win32Settings(std::wstring subkey = L"Software\\Velkaro");

  std::optional<std::string> read(std::string_view key) override;
  void write(std::string_view key, std::string_view value) override;

  // The longest value read, in UTF-16 units: settings are short words and numbers, and anything
  // longer was not written by the program.
  static constexpr std::size_t kLongestValue = 4096;

 private:
  std::wstring m_subkey;
};

}  // namespace velkaro
