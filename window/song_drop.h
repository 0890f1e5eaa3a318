#pragma once

#include <span>
#include <string>

#include "platform/ports/file_system.h"

namespace velkaro {

// The one rule of what a window takes: exactly one path, naming a regular file (through links,
// as opening it would), whose name ends in ".mp3" in any letter case.
bool isOneSong(FileSystem& files, std::span<const std::string> paths);

}  // namespace velkaro
