#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// One MCI command string; the device's reply, or nothing when the command failed.
std::optional<std::wstring> mciCommand(const std::wstring& command);

// An alias no other device of this process uses: the player and the song meter each open
// songs under their own, so measuring a song never disturbs the one playing.
std::wstring uniqueMciAlias(std::wstring_view stem);

// Opens a file as the MPEGVideo device under the alias, with times in milliseconds. False,
// with nothing open under the alias, when MCI cannot play it.
bool mciOpenSong(const std::wstring& path, const std::wstring& alias);

// A number in an MCI reply ("2500"); nothing when the reply is not one.
std::optional<std::int32_t> mciNumber(const std::optional<std::wstring>& reply);

}  // namespace velkaro
