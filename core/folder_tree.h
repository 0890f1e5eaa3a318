#pragma once

#include <string>
#include <vector>

#include "platform/ports/file_system.h"

namespace velkaro {

// A folder that could not be listed, and why.
struct UnreadableFolder {
  std::string folder;  // ends in the separator
  FileError error = FileError::Other;
};

// A tree of folders, found before any is cut.
struct FolderTree {
  // The root first, then each folder before the folders in it, names in byte order; each ends in
  // the separator.
  std::vector<std::string> folders;
  std::vector<UnreadableFolder> unreadable;
};

// Every folder in and below `root` (which ends in the separator). Output folders
// ("剪辑后的文件") are not entered, nor `outputFolder` where it lies in the tree (none where
// empty), so a second run over the tree does not cut the outputs of the first. Links to folders
// are not followed. A folder that cannot be listed is in `unreadable` (the root included), and
// the rest of the tree is still walked.
FolderTree walkFolderTree(FileSystem& files, const std::string& root,
                          const std::string& outputFolder);

}  // namespace velkaro
