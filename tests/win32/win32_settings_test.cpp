#include "platform/win32/win32_settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/win32/win32_text.h"

namespace velkaro {
namespace {

// Each test keeps its settings under a key of its own, removed with everything in it.
class Win32SettingsTest : public ::testing::Test {
 protected:
  ~Win32SettingsTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, m_subkey.c_str()); }

  // A value stored as it is, bypassing the adapter: bytes of any type and length.
  void store(const std::wstring& name, DWORD type, const void* bytes, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(bytes), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The value as the registry holds it: its type and text.
  std::optional<std::pair<DWORD, std::wstring>> stored(const std::wstring& name) {
    wchar_t text[256] = {};
    DWORD size = sizeof(text);
    DWORD type = REG_NONE;
    if (RegGetValueW(HKEY_CURRENT_USER, m_subkey.c_str(), name.c_str(), RRF_RT_ANY, &type, text,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::pair{type, std::wstring(text)};
  }

  const std::wstring m_subkey =
      L"Software\\Velkaro-test-" + std::to_wstring(std::random_device()());
  Win32Settings m_settings{m_subkey};
};

TEST_F(Win32SettingsTest, KeepsTextValuesUnderItsKeyForTheNextStart) {
  // Nothing written yet, not even the key.
  EXPECT_EQ(m_settings.read("keepSilence"), std::nullopt);
  EXPECT_EQ(stored(L"keepSilence"), std::nullopt);

  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"keepSilence", "0.25"},   {"sampleAccurate", "1"}, {"empty", ""},
      {"键 ё😀", "值 ё😀 & more"}, {"keepSilence", "0.5"},  // written again: the later value counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    m_settings.write(c.key, c.value);
    EXPECT_EQ(m_settings.read(c.key), c.value);
    // A text value (REG_SZ) of the key named, as a person would find it in regedit.
    EXPECT_EQ(stored(toWide(c.key)), (std::pair<DWORD, std::wstring>{REG_SZ, toWide(c.value)}));
  }
  // What the next start of the program reads.
  Win32Settings later(m_subkey);
  EXPECT_EQ(later.read("keepSilence"), "0.5");
  EXPECT_EQ(later.read("键 ё😀"), "值 ё😀 & more");
  EXPECT_EQ(later.read("empty"), "");
  EXPECT_EQ(later.read("never written"), std::nullopt);
}

TEST_F(Win32SettingsTest, ValuesItCannotTakeForSettingsReadAsNothing) {
  const DWORD number = 1;
  const std::vector<wchar_t> huge(1 << 20, L'1');  // 2 MB of text, and no terminator
  const wchar_t twoTexts[] =
      L"0.25\0"
      L"1\0";
  const wchar_t unterminated[] = {L'0', L'.', L'5'};
  const std::wstring longest(Win32Settings::kLongestValue, L'9');
  const std::wstring tooLong = longest + L"9";
  struct Case {
    const char* what;
    DWORD type;
    const void* bytes;
    DWORD size;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"a number", REG_DWORD, &number, sizeof number, std::nullopt},
      {"bytes", REG_BINARY, "0.25", 4, std::nullopt},
      {"several texts", REG_MULTI_SZ, twoTexts, sizeof twoTexts, std::nullopt},
      {"a text with variables", REG_EXPAND_SZ, L"%TEMP%", sizeof L"%TEMP%", std::nullopt},
      {"a text longer than any setting", REG_SZ, huge.data(),
       static_cast<DWORD>(huge.size() * sizeof(wchar_t)), std::nullopt},
      {"the longest text a setting may be", REG_SZ, longest.c_str(),
       static_cast<DWORD>((longest.size() + 1) * sizeof(wchar_t)), toUtf8(longest)},
      {"one character more", REG_SZ, tooLong.c_str(),
       static_cast<DWORD>((tooLong.size() + 1) * sizeof(wchar_t)), std::nullopt},
      // Text values as other programs may leave them are still text.
      {"a text without its terminator", REG_SZ, unterminated, sizeof unterminated, "0.5"},
      {"a text with an odd byte", REG_SZ, L"0.25", 9, "0.25"},
      {"no bytes at all", REG_SZ, L"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(L"value", c.type, c.bytes, c.size);
    EXPECT_EQ(m_settings.read("value"), c.read);
  }
}

TEST_F(Win32SettingsTest, AWriteThatFailsIsLostWithoutAWord) {
  // The registry takes no value name of more than 16383 characters.
  const std::string tooLongName(20000, 'k');
  m_settings.write(tooLongName, "1");
  EXPECT_EQ(m_settings.read(tooLongName), std::nullopt);
  // Under a key that cannot be made (HKEY_CURRENT_USER's own subkeys are at most 255
  // characters a name), reading and writing do nothing.
  Win32Settings nowhere(L"Software\\" + std::wstring(300, L'x'));
  nowhere.write("keepSilence", "0.25");
  EXPECT_EQ(nowhere.read("keepSilence"), std::nullopt);
  // The settings beside them are untouched.
  m_settings.write("keepSilence", "0.25");
  EXPECT_EQ(m_settings.read("keepSilence"), "0.25");
}

}  // namespace
}  // namespace velkaro
