#include "core/folder_tree.h"

#include <algorithm>
#include <utility>

#include "core/texts.h"

namespace velkaro {

FolderTree walkFolderTree(FileSystem& files, const std::string& root,
                          const std::string& outputFolder) {
  const char separator = files.separator();
  FolderTree tree;
  // Folders still to list, the next one last; a deep tree takes no deeper stack than a flat one.
  std::vector<std::string> waiting{root};
  while (!waiting.empty()) {
    std::string folder = std::move(waiting.back());
    waiting.pop_back();
    FolderListing listing = files.subfolders(folder);
    if (listing.error != FileError::None) {
      tree.unreadable.push_back({folder, listing.error});
      continue;
    }
    tree.folders.push_back(folder);
    std::vector<std::string>& names = listing.names;
    std::erase(names, std::string(text::kOutputFolderName));
    // Reversed, so that the first name comes off the stack first.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const std::string& name : names) {
      std::string path = folder + name + separator;
      if (!outputFolder.empty() && files.sameFile(path, outputFolder)) continue;
      waiting.push_back(std::move(path));
    }
  }
  return tree;
}

}  // namespace velkaro
