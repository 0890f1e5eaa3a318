#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <tuple>

#include "cli/text_output.h"
#include "core/silence.h"
#include "core/texts.h"
#include "trim/clock_text.h"

#ifndef VELKARO_VERSION
#error "VELKARO_VERSION must be defined by the build"
#endif

namespace velkaro {

namespace {

constexpr std::string_view kProgram = "velkaro-trim";

// "silence" in place of the seconds cuts that end at its silence.
bool isSilenceWord(std::string_view value) { return value == "silence" || value == "静音"; }

// A plain decimal from `lowest` to `highest`; empty for anything else.
std::optional<double> readPlainDecimal(const std::string& text, double lowest, double highest) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  const char* const begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  // strtod also reads hexadecimal, infinities and NaN: only plain decimals are thresholds.
  if (end != begin + text.size() || text.find_first_not_of("+-.0123456789") != std::string::npos) {
    return std::nullopt;
  }
  if (!(value >= lowest && value <= highest)) return std::nullopt;
  return value;
}

// A threshold in dB below full scale, from -120 to 0; empty for anything else.
std::optional<double> readThreshold(const std::string& text) {
  return readPlainDecimal(text, kQuietestThresholdDb, kLoudestThresholdDb);
}

// A gain in dB, from -96 to +96, as the nearest whole number of steps of the granules' global
// gain; empty for anything else.
std::optional<int> readGainSteps(const std::string& text) {
  const std::optional<double> db = readPlainDecimal(text, -kMostGainDb, kMostGainDb);
  if (!db) return std::nullopt;
  return static_cast<int>(std::lround(*db / kGainStepDb));
}

// The parser's own complaint in the user's language, its English text kept for the detail. The
// detail quotes what was typed, so its control characters are shown, not sent to the terminal.
std::string parseErrorText(const CLI::ParseError& error) {
  std::string detail = shownName(error.what());
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    return text::optionValueMissing(detail);
  }
  return detail;
}

}  // namespace

bool printsSongRecords(const CommandLineOptions& options, const TrimSeconds& seconds) {
  return options.json || options.dryRun || seconds.silence.any() || seconds.changesLevel();
}

int usageError(const CommandLinePorts& ports, std::string_view text) {
  ports.err << text::usageError(text);
  return kExitUsage;
}

std::variant<CommandLineOptions, int> parseOptions(const std::vector<std::string>& args,
                                                   const CommandLinePorts& ports) {
  CommandLineOptions options;
  CLI::App app("", std::string(kProgram));
  // A path such as "/Users/me/歌.mp3" is a song on every platform, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", std::string(kProgram) + " " + VELKARO_VERSION);
  // The seconds stay text: they are read by the same decimal reading as the window's fields.
  CLI::Option* head = app.add_option("--head", options.head);
  CLI::Option* tail = app.add_option("--tail", options.tail);
  CLI::Option* output = app.add_option("-o,--output", options.output);
  CLI::Option* outputDir = app.add_option("--output-dir", options.outputDir);
  CLI::Option* dryRun = app.add_flag("-n,--dry-run", options.dryRun);
  app.add_flag("--json", options.json);
  app.add_flag("--length", options.length);
  CLI::Option* recursive = app.add_flag("-r,--recursive", options.recursive);
  CLI::Option* sampleAccurate = app.add_flag("--sample-accurate", options.cut.toTheSample);
  CLI::Option* keepTime = app.add_flag("--keep-time", options.cut.keepTime);
  std::string keepSilence;
  std::string silenceBelow;
  CLI::Option* keep = app.add_option("--keep-silence", keepSilence);
  CLI::Option* below = app.add_option("--silence-below", silenceBelow);
  std::string gain;
  CLI::Option* gainOption = app.add_option("--gain", gain);
  // --normalize alone takes the reference loudness; --normalize=-16 another. A value is only
  // taken after "=", so that "--normalize 歌.mp3" names a song.
  std::string normalize;
  CLI::Option* normalizeOption =
      app.add_flag("--normalize{" + std::string(kReferenceLufsText) + "}", normalize);
  CLI::Option* allowClipping = app.add_flag("--allow-clipping", options.allowClipping);
  CLI::Option* album = app.add_flag("--album", options.album);
  std::string fadeIn;
  std::string fadeOut;
  CLI::Option* fadeInOption = app.add_option("--fade-in", fadeIn);
  CLI::Option* fadeOutOption = app.add_option("--fade-out", fadeOut);
  std::string splitAt;
  CLI::Option* splitOption = app.add_option("--split-at", splitAt);
  CLI::Option* cueOption = app.add_option("--cue", options.cueFile);
  app.add_option("paths", options.paths);
  // Unknown options are reported before a missing song, since an unknown option is often a song
  // whose name starts with "-".
  app.allow_extras();

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    ports.out << text::kTrimHelp;
    return kExitAllWritten;
  } catch (const CLI::CallForVersion& version) {
    ports.out << version.what() << "\n";
    return kExitAllWritten;
  } catch (const CLI::ParseError& error) {
    return usageError(ports, parseErrorText(error));
  }
  {
    std::string names;
    const std::vector<std::string> unknown = app.remaining();
    // With extras allowed the parser also hands back the "--" that ends the options.
    for (const std::string& name : unknown) {
      if (name != "--") names += (names.empty() ? "" : " ") + shownName(name);
    }
    if (!names.empty()) {
      return usageError(ports, text::unknownOptions(names));
    }
  }
  if (options.paths.empty()) return usageError(ports, text::kNoSongGiven);
  // The window's fields take only digits and a point; anything else would be read as some
  // number nobody asked for (a negative head, "1,5" as 1).
  for (const auto& [option, value, silent] :
       {std::tuple{"--head", &options.head, &options.cut.silence.head},
        {"--tail", &options.tail, &options.cut.silence.tail}}) {
    if (isSilenceWord(*value)) {
      *silent = true;
      *value = "0";
    } else if (!isPlainSeconds(*value)) {
      return usageError(ports, text::notSeconds(option, shownName(*value)));
    }
  }
  options.outputGiven = output->count() > 0;
  options.outputDirGiven = outputDir->count() > 0;
  if (options.length &&
      (head->count() || tail->count() || options.outputGiven || options.outputDirGiven ||
       dryRun->count() || sampleAccurate->count() || keep->count() || below->count() ||
       keepTime->count() || gainOption->count() || normalizeOption->count() ||
       allowClipping->count() || album->count() || fadeInOption->count() ||
       fadeOutOption->count() || splitOption->count() || cueOption->count())) {
    return usageError(ports, text::kLengthAlone);
  }
  if (options.outputGiven && options.outputDirGiven) {
    return usageError(ports, text::kOutputAndOutputDir);
  }
  if (recursive->count() && (options.outputGiven || splitOption->count() || cueOption->count())) {
    return usageError(ports, text::kRecursiveAlone);
  }
  if ((keep->count() || below->count()) && !options.cut.silence.any()) {
    return usageError(ports, text::kSilenceOptionsAlone);
  }
  if (keep->count()) {
    if (!isPlainSeconds(keepSilence)) {
      return usageError(ports, text::notSeconds("--keep-silence", shownName(keepSilence)));
    }
    options.cut.silence.keepSeconds = readDecimal(keepSilence).wide;
  }
  if (gainOption->count()) {
    const std::optional<int> steps = readGainSteps(gain);
    if (!steps) return usageError(ports, text::notGain(shownName(gain)));
    options.gainSteps = *steps;
  }
  if (normalizeOption->count()) {
    options.cut.normalizeLufs = readPlainDecimal(normalize, kQuietestLufs, kLoudestLufs);
    if (!options.cut.normalizeLufs)
      return usageError(ports, text::notLoudness(shownName(normalize)));
    if (gainOption->count()) return usageError(ports, text::kGainAndNormalize);
  }
  if ((allowClipping->count() || album->count()) && !normalizeOption->count()) {
    return usageError(ports, text::kLoudnessOptionsAlone);
  }
  if (album->count() && options.outputGiven) return usageError(ports, text::kAlbumAndOutput);
  for (const auto& [option, value, seconds, given] :
       {std::tuple{"--fade-in", &fadeIn, &options.cut.fadeInSeconds, fadeInOption->count() > 0},
        {"--fade-out", &fadeOut, &options.cut.fadeOutSeconds, fadeOutOption->count() > 0}}) {
    if (!given) continue;
    if (!isPlainSeconds(*value))
      return usageError(ports, text::notSeconds(option, shownName(*value)));
    *seconds = readDecimal(*value).wide;
  }
  if (splitOption->count() && cueOption->count()) return usageError(ports, text::kSplitAtAndCue);
  if (splitOption->count() || cueOption->count()) {
    options.split = true;
    // A split keeps every sample: nothing is dropped at the ends, and its parts are cut to the
    // sample already.
    if (head->count() || tail->count() || options.outputGiven || sampleAccurate->count() ||
        normalizeOption->count() || album->count() || fadeInOption->count() ||
        fadeOutOption->count()) {
      return usageError(ports, text::kSplitAlone);
    }
    if (options.paths.size() != 1) return usageError(ports, text::kSplitNeedsOneSong);
    if (cueOption->count() && options.cueFile.empty()) return usageError(ports, text::kCueEmpty);
    for (std::size_t at = 0; splitOption->count();) {
      const std::size_t comma = splitAt.find(',', at);
      const std::string field = splitAt.substr(at, comma == std::string::npos ? comma : comma - at);
      const std::optional<double> seconds = readClockSeconds(field);
      if (!seconds || *seconds <= 0 ||
          (!options.splitPoints.empty() && *seconds <= options.splitPoints.back())) {
        return usageError(ports, text::notSplitPoints(shownName(splitAt)));
      }
      options.splitPoints.push_back(*seconds);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  if (below->count()) {
    options.cut.silence.belowDb = readThreshold(silenceBelow);
    if (!options.cut.silence.belowDb) {
      return usageError(ports, text::notThreshold(shownName(silenceBelow)));
    }
  }
  return options;
}

TrimSeconds secondsOf(const CommandLineOptions& options) {
  TrimSeconds seconds = trimSecondsWith(options.head, options.tail, options.cut);
  seconds.gainSteps = options.gainSteps;
  seconds.allowClipping = options.allowClipping;
  return seconds;
}

}  // namespace velkaro
