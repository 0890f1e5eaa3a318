#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// GBK text (as Chinese Windows writes cue sheets and playlists) in UTF-8, by iconv; empty where
// the bytes are not GBK.
std::optional<std::string> gbkToUtf8(std::string_view gbk);

}  // namespace velkaro
