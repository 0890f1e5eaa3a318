#pragma once

#include <optional>
#include <string>

#include "core/cut_options.h"
#include "core/folder_batch.h"
#include "core/song_cut.h"
#include "core/song_measure.h"
#include "platform/ports/file_system.h"

namespace velkaro {

// A cut of a whole folder, worked out before it runs: the window's folder batch over the folder
// of the chosen song, and velkaro-trim's over each song or folder it is given.
struct FolderCut {
  // The folder, its output folder (the subfolder "剪辑后的文件") and the seconds; the chosen
  // song is handed over as measured, so that the batch does not measure it again.
  BatchJob job;
  // The seconds fit the chosen song, as a single cut would find; a batch runs only where they
  // do. A folder chosen as such, and a chosen song that is no MP3, have nothing to try them
  // against: the batch lists such a song with its reason.
  bool secondsFit = true;
};

// Works out the cut of the folder that holds the song at `path`, or of the folder at `path`
// where `kind` says it is one. The song is measured here, once, and the seconds tried against
// it. A song named without a folder is one of the current folder (".").
FolderCut planFolderCut(SongMeter& meter, FileSystem& files, const std::string& path, PathKind kind,
                        const TrimSeconds& seconds);

// The loudness of a folder's songs heard one after another as an album: one gain brings them all
// to a loudness and keeps their levels relative to one another.
struct AlbumLoudness {
  std::optional<double> lufs;  // empty where no song has any loudness
  double samplePeak = 0;       // the largest of any of its songs, full scale being 1.0
  std::size_t songs = 0;       // the songs measured
};

// Decodes every MP3 of the folder (ending in the separator) once and measures the album's
// loudness. A song that cannot be measured (no MP3, a Layer I or II stream) has no part in it;
// its own cut then says why.
AlbumLoudness measureAlbum(SongMeter& meter, FileSystem& files, const std::string& folder);

// Makes a folder's batch job bring its songs to the loudness its seconds ask for as an album: by
// the same steps for every song, found from `album`, instead of each song's own. Gives the
// steps; none where the album has no loudness.
LoudnessSteps useAlbumGain(BatchJob& job, const AlbumLoudness& album);

// The path of a folder, ending in the separator.
std::string withSeparator(std::string path, char separator);

}  // namespace velkaro
