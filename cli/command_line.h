#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/cue_sheet.h"
#include "core/song_measure.h"
#include "platform/ports/file_system.h"

namespace velkaro {

struct CommandLinePorts {
  SongMeter& meter;
  FileSystem& files;
  std::ostream& out;
  std::ostream& err;
  // A progress line is drawn on standard error only when it is a terminal of this many columns.
  bool errIsTerminal = false;
  std::size_t columns = 80;
  // Seconds on a steady clock, for the speed shown on the progress line.
  std::function<double()> now;
  // GBK in UTF-8, for cue sheets written in it; without it such a sheet cannot be read.
  GbkDecoder fromGbk;
};

inline constexpr int kExitAllWritten = 0;
inline constexpr int kExitNotAllWritten = 1;
inline constexpr int kExitUsage = 2;

// Runs velkaro-trim with its arguments (the program name left out) and gives the exit code.
int runCommandLine(const std::vector<std::string>& args, const CommandLinePorts& ports);

}  // namespace velkaro
