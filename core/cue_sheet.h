#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkaro {

// One track of a cue sheet: where it starts in the recording (its INDEX 01, in frames of 1/75 s)
// and what it is called. Texts are UTF-8.
struct CueTrack {
  int number = 0;
  std::int64_t startFrames = 0;
  std::string file;  // the recording the sheet names for it
  std::string title;
  std::string performer;  // the track's own, else the sheet's
};

struct CueSheet {
  std::string title;  // the album
  std::string performer;
  std::vector<CueTrack> tracks;
};

inline constexpr int kCueFramesPerSecond = 75;

// Why a sheet was not read.
enum class CueProblem {
  Malformed,    // the parser refused it, or it lists no track
  NoStart,      // a track without INDEX 01
  NotInOrder,   // tracks that do not start one after the other
  UnknownText,  // neither UTF-8 nor GBK
};

// Turns GBK (code page 936) text into UTF-8; empty where it is not GBK. The platform's own.
using GbkDecoder = std::function<std::optional<std::string>(std::string_view)>;

// Reads a cue sheet as a file holds it: UTF-8, UTF-8 after a byte order mark, or GBK. Parsed by
// libcue, one sheet at a time (its parser is not reentrant).
std::variant<CueSheet, CueProblem> readCueSheet(std::string_view bytes, const GbkDecoder& fromGbk);

// Whether a sheet's FILE names this song: the same name, or the same name with another
// extension (sheets of a rip name the WAV or FLAC it was encoded from). Letter case is ignored
// in ASCII.
bool namesSong(std::string_view sheetFile, std::string_view songName);

// A track's file name: "NN TITLE.mp3", numbered to the width of the count (at least two
// digits), or "NN SONG.mp3" where the track has no title. Characters the platform's file names
// cannot hold (with `separator` '\\', those of Windows; with '/', the slash) and control
// characters become "_", and the title is cut to keep the name within 200 bytes; the name is
// never a folder's or a device's.
std::string trackFileName(int number, std::size_t count, std::string_view title,
                          std::string_view songStem, char separator);

}  // namespace velkaro
