#include "core/folder_cut.h"

namespace velkaro {

FolderCut planFolderCut(SongMeter& meter, FileSystem& files, const std::string& path, PathKind kind,
                        const TrimSeconds& seconds) {
  const char separator = files.separator();
  FolderCut cut;
  BatchJob& job = cut.job;
  job.seconds = seconds;
  if (kind == PathKind::Folder) {
    job.folder = withSeparator(path, separator);
  } else {
    const std::string folder = folderOf(path, separator);
    job.folder = folder.empty() ? std::string(".") + separator : folder;
    // Named as the batch names the songs it lists, so that it knows the song again.
    job.measuredPath = job.folder + path.substr(folder.size());
    job.measured = meter.measure(path);
    cut.secondsFit = secondsFitChosenSong(job.measured, seconds);
  }
  job.outputFolder = outputFolderOf(job.folder, separator);
  return cut;
}

std::string withSeparator(std::string path, char separator) {
  if (path.empty() || path.back() != separator) path += separator;
  return path;
}

}  // namespace velkaro
