#pragma once

#include <string>

#include "core/folder_batch.h"
#include "core/song_cut.h"
#include "platform/ports/file_system.h"
#include "platform/ports/song_meter.h"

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

// The path of a folder, ending in the separator.
std::string withSeparator(std::string path, char separator);

}  // namespace velkaro
