/*
 * Prepares folder cuts. planFolderCut fills a BatchJob for a folder, or for a chosen song's
 * folder; it measures that song once and checks the seconds against it. measureAlbum measures
 * every song of a folder into one album loudness. useAlbumGain then turns that loudness into fixed
 * gain steps in a job's seconds, replacing each song's own normalizing.
 */
#include "core/folder_cut.h"

#include <algorithm>
#include <vector>

#include "core/loudness.h"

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

AlbumLoudness measureAlbum(SongMeter& meter, FileSystem& files, const std::string& folder) {
  std::vector<SongLoudness> songs;
  AlbumLoudness album;
  for (const std::string& name : songsOfFolder(files, folder)) {
    const std::string path = folder + name;
    std::optional<SongLoudness> song = measureLoudness(meter.measure(path), files, path);
    if (!song) continue;
    // A song that cannot be measured was skipped above and adds neither peak nor loudness.
    album.samplePeak = std::max(album.samplePeak, song->samplePeak());
    songs.push_back(std::move(*song));
  }
  album.songs = songs.size();
  album.lufs = albumLoudness(songs);
  return album;
}

LoudnessSteps useAlbumGain(BatchJob& job, const AlbumLoudness& album) {
  TrimSeconds& seconds = job.seconds;
  LoudnessSteps steps;
  if (album.lufs && seconds.normalizeLufs) {
    steps =
        loudnessSteps(*album.lufs, album.samplePeak, *seconds.normalizeLufs, seconds.allowClipping);
  }
  // Cleared even where the album has no loudness, leaving gainSteps 0, so no song is then
  // normalized on its own.
  seconds.normalizeLufs.reset();
  seconds.gainSteps = steps.steps;
  return steps;
}

std::string withSeparator(std::string path, char separator) {
  // With '/', "music" becomes "music/", and an empty path becomes "/" alone.
  if (path.empty() || path.back() != separator) path += separator;
  return path;
}

}  // namespace velkaro
