/*
 * Answers path questions from stat: whether a path is missing, a folder or a file, and whether two
 * paths reach one file.
 */
#include "cli/posix_path_probe.h"

#include <sys/stat.h>

namespace velkaro {

PathKind PosixPathProbe::kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

bool PosixPathProbe::same(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  // One file means equal device and inode, however each path is spelled; if either stat fails the
  // answer is false.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace velkaro
