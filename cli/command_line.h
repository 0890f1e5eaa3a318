#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/ports/file_system.h"
#include "platform/ports/song_meter.h"

namespace velkaro {

enum class PathKind { Missing, Folder, File };

// What the command line must know of its path arguments beyond what the file system port
// tells: whether a path is a folder, and whether two spellings name the same place.
class PathProbe {
 public:
  virtual ~PathProbe() = default;
  virtual PathKind kind(const std::string& path) = 0;
  // True when both paths exist and are the same file or folder.
  virtual bool same(const std::string& a, const std::string& b) = 0;
};

struct CommandLinePorts {
  SongMeter& meter;
  FileSystem& files;
  PathProbe& paths;
  std::ostream& out;
  std::ostream& err;
  // A progress line is drawn on standard error only when it is a terminal of this many columns.
  bool errIsTerminal = false;
  std::size_t columns = 80;
  // Seconds on a steady clock, for the speed shown on the progress line.
  std::function<double()> now;
};

inline constexpr int kExitAllWritten = 0;
inline constexpr int kExitNotAllWritten = 1;
inline constexpr int kExitUsage = 2;

// Runs velkaro-trim with its arguments (the program name left out) and gives the exit code.
int runCommandLine(const std::vector<std::string>& args, const CommandLinePorts& ports);

}  // namespace velkaro
