#include "window/song_drop.h"

#include <string_view>

namespace velkaro {

namespace {

bool endsInMp3(std::string_view path) {
  constexpr std::string_view kExtension = ".mp3";
  if (path.size() <= kExtension.size()) return false;
  const std::string_view end = path.substr(path.size() - kExtension.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  // ".mp3" alone, or a name ending in a separator, names no song.
  const char before = path[path.size() - kExtension.size() - 1];
  return before != '/' && before != '\\';
}

}  // namespace

bool isOneSong(FileSystem& files, std::span<const std::string> paths) {
  if (paths.size() != 1) return false;
  const std::string& path = paths.front();
  // The name first: a folder named "x.mp3" is still a folder, and asking the disk is the dearer
  // test.
  return endsInMp3(path) && files.kind(path) == PathKind::File;
}

}  // namespace velkaro
