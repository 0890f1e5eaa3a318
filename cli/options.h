#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "core/cut_options.h"
#include "core/trim_seconds.h"

namespace velkaro {

// What the command line asks for, as read from its arguments.
struct CommandLineOptions {
  std::string head = "0";
  std::string tail = "0";
  std::string output;
  std::string outputDir;
  bool dryRun = false;
  bool json = false;
  bool length = false;
  // --sample-accurate, --head silence, --tail silence and how, --keep-time.
  CutOptions cut;
  // --gain, in steps of the granules' global gain.
  int gainSteps = 0;
  // --split-at, in seconds, or --cue.
  std::vector<double> splitPoints;
  std::string cueFile;
  bool split = false;
  // --allow-clipping, --album.
  bool allowClipping = false;
  bool album = false;
  bool outputGiven = false;
  bool outputDirGiven = false;
  // -r: the folders below each folder cut as well.
  bool recursive = false;
  std::vector<std::string> paths;
};

// Parses the arguments; on --help, --version or a usage error, gives the exit code instead.
std::variant<CommandLineOptions, int> parseOptions(const std::vector<std::string>& args,
                                                   const CommandLinePorts& ports);

// The seconds of the cut asked for, with its options.
TrimSeconds secondsOf(const CommandLineOptions& options);

// Whether each song's line (or JSON object) is printed: asked for, or worth seeing even for a
// song written, as what a cut at the silence dropped and what the level became.
bool printsSongRecords(const CommandLineOptions& options, const TrimSeconds& seconds);

// Tells of a mistake in the command line, and where to read how it is used; gives the exit code.
int usageError(const CommandLinePorts& ports, std::string_view text);

}  // namespace velkaro
