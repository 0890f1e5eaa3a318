#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// Windows speaks UTF-16; the program keeps UTF-8. Every name Windows can store, characters
// outside code page 936 and outside the Basic Multilingual Plane included, survives the round
// trip. Malformed input turns into U+FFFD rather than being cut short.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// GBK text (code page 936, as Chinese Windows writes cue sheets and playlists) in UTF-8; empty
// where the bytes are not GBK.
std::optional<std::string> gbkToUtf8(std::string_view gbk);

}  // namespace velkaro
