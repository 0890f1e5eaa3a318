#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <tuple>
#include <variant>

#include "cli/text_output.h"
#include "core/cue_sheet.h"
#include "core/cut_options.h"
#include "core/folder_batch.h"
#include "core/folder_cut.h"
#include "core/folder_tree.h"
#include "core/silence.h"
#include "core/song_cut.h"
#include "core/song_split.h"
#include "core/texts.h"
#include "mp3/stream_scan.h"
#include "trim/clock_text.h"
#include "trim/trim_range.h"

#ifndef VELKARO_VERSION
#error "VELKARO_VERSION must be defined by the build"
#endif

namespace velkaro {

namespace {

constexpr std::string_view kProgram = "velkaro-trim";

struct Options {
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
  bool changesLevel() const {
    return gainSteps != 0 || cut.normalizeLufs || cut.fadeInSeconds > 0 || cut.fadeOutSeconds > 0;
  }
  bool outputGiven = false;
  bool outputDirGiven = false;
  // -r: the folders below each folder cut as well.
  bool recursive = false;
  std::vector<std::string> paths;
};

// "-6.02": a gain for the JSON output, to the hundredth.
std::string jsonDecibels(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", db);
  return text;
}

// A gain in dB, from -96 to +96, as the nearest whole number of steps of the granules' global
// gain; empty for anything else.
std::optional<int> readGainSteps(const std::string& text) {
  if (text.empty() || text.size() > 32 ||
      text.find_first_not_of("+-.0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const char* const begin = text.c_str();
  char* end = nullptr;
  const double db = std::strtod(begin, &end);
  if (end != begin + text.size() || !(db >= -kMostGainDb && db <= kMostGainDb)) return std::nullopt;
  return static_cast<int>(std::lround(db / kGainStepDb));
}

// "silence" in place of the seconds cuts that end at its silence.
bool isSilenceWord(std::string_view value) { return value == "silence" || value == "静音"; }

// A threshold in dB below full scale, from -120 to 0; empty for anything else.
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

std::optional<double> readThreshold(const std::string& text) {
  return readPlainDecimal(text, kQuietestThresholdDb, kLoudestThresholdDb);
}

int usageError(const CommandLinePorts& ports, std::string_view text) {
  ports.err << text::usageError(text);
  return kExitUsage;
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

// Parses the arguments; on --help, --version or a usage error, gives the exit code instead.
std::variant<Options, int> parseOptions(const std::vector<std::string>& args,
                                        const CommandLinePorts& ports) {
  Options options;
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

TrimSeconds secondsOf(const Options& options) {
  TrimSeconds seconds = trimSecondsWith(options.head, options.tail, options.cut);
  seconds.gainSteps = options.gainSteps;
  seconds.allowClipping = options.allowClipping;
  return seconds;
}

// The result of a song in the JSON output: a stable English keyword.
std::string_view resultKeyword(CutProblem problem, bool dryRun) {
  switch (problem) {
    case CutProblem::None:
      return dryRun ? "would-write" : "written";
    case CutProblem::CannotRead:
      return "cannot-read";
    case CutProblem::NotMp3:
      return "not-mp3";
    case CutProblem::TooShort:
      return "too-short";
    case CutProblem::CannotWrite:
      return "cannot-write";
    case CutProblem::TooLarge:
      return "too-large";
    case CutProblem::SongChanged:
      return "song-changed";
    case CutProblem::NotToTheSample:
      return "not-sample-accurate";
    case CutProblem::CannotDecode:
      return "cannot-decode";
    case CutProblem::AllSilence:
      return "all-silence";
    case CutProblem::NoLevelChange:
      return "no-level-change";
  }
  return "cannot-read";
}

std::string lengthText(std::int32_t lengthMs) {
  return formatClock(lengthMs) + "  " + std::to_string(lengthMs) + " ms";
}

// The silence an end cut at its silence dropped, in ms of the song's timeline.
std::int32_t droppedMs(const CutPlan& plan, const CutPlan::SilenceEnd& end) {
  return plan.samples ? samplesToMs(end.dropped, plan.samples->sampleRate) : 0;
}

// "headSilence":{"trimmedMs":2250,"thresholdDb":-80.0,"nothingToTrim":false}, for each end cut
// at its silence.
std::string silenceRecord(const CutPlan& plan) {
  std::string record;
  for (const auto& [name, end] :
       {std::pair{"headSilence", &plan.headSilence}, {"tailSilence", &plan.tailSilence}}) {
    if (!*end) continue;
    record += std::string(",\"") + name +
              "\":{\"trimmedMs\":" + std::to_string(droppedMs(plan, **end)) +
              ",\"thresholdDb\":" + text::decibels((*end)->thresholdDb) +
              ",\"nothingToTrim\":" + ((*end)->dropped == 0 ? "true" : "false") + "}";
  }
  return record;
}

std::string silenceLine(const CutPlan& plan) {
  std::string line;
  for (const auto& [head, end] : {std::pair{true, &plan.headSilence}, {false, &plan.tailSilence}}) {
    if (!*end) continue;
    line += text::silenceDropped(head, droppedMs(plan, **end), (*end)->dropped == 0,
                                 (*end)->thresholdDb) +
            "  ";
  }
  return line;
}

// The gain a folder's songs got as an album.
struct AlbumGain {
  std::optional<double> lufs;
  LoudnessSteps steps;
};

std::string jsonLoudness(const std::optional<double>& lufs) {
  return lufs ? jsonDecibels(*lufs) : std::string("null");
}

// ,"loudnessLufs":-23.41,"samplePeak":0.8912,"clippingLimited":false and the like: what the
// level was brought from, and the level's change.
std::string levelRecord(const CutPlan& plan, const AlbumGain* album) {
  std::string record;
  const bool limited =
      (plan.loudness && plan.loudness->unclippedSteps) || (album && album->steps.unclipped);
  if (plan.loudness) {
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.4f", plan.loudness->samplePeak);
    record +=
        ",\"loudnessLufs\":" + jsonLoudness(plan.loudness->songLufs) + ",\"samplePeak\":" + peak;
  }
  if (album) record += ",\"albumLufs\":" + jsonLoudness(album->lufs);
  if (plan.loudness || album) {
    record += std::string(",\"clippingLimited\":") + (limited ? "true" : "false");
  }
  if (plan.level) {
    record += ",\"gainSteps\":" + std::to_string(plan.level->steps) +
              ",\"gainDb\":" + jsonDecibels(gainDb(plan.level->steps)) +
              ",\"gainClamped\":" + std::to_string(plan.level->clamped);
  }
  return record;
}

std::string levelLine(const CutPlan& plan, const AlbumGain* album, const TrimSeconds& seconds) {
  std::string line;
  if (plan.loudness) {
    line +=
        text::loudnessFound(false, plan.loudness->songLufs, plan.loudness->unclippedSteps) + "  ";
  }
  if (album) line += text::loudnessFound(true, album->lufs, album->steps.unclipped) + "  ";
  if (plan.level) {
    line +=
        text::gainApplied(plan.level->steps, gainDb(plan.level->steps), plan.level->clamped) + "  ";
  }
  if (plan.level && (seconds.fadeInSeconds > 0 || seconds.fadeOutSeconds > 0)) {
    line += text::fadesApplied(seconds.fadeInSeconds, seconds.fadeOutSeconds) + "  ";
  }
  return line;
}

// One song's line of the listing or of the JSON output.
std::string songRecord(const SongOutcome& song, bool dryRun, bool json, const TrimSeconds& seconds,
                       const AlbumGain* album = nullptr) {
  const CutPlan& plan = song.plan;
  // Where the kept frames lie in the song's playing time: a cut by bytes lands on frames, which
  // a VBR song spreads unevenly. Known where the song's frames were walked.
  const bool landing = song.problem == CutProblem::None && plan.startMs && plan.endMs;
  if (json) {
    std::string record = "{\"path\":" + jsonString(song.source) +
                         ",\"target\":" + jsonString(song.target) +
                         ",\"lengthMs\":" + std::to_string(plan.song.lengthMs) +
                         ",\"start\":" + std::to_string(plan.audio.offset) +
                         ",\"count\":" + std::to_string(plan.audio.count);
    if (landing) {
      record += ",\"startMs\":" + std::to_string(*plan.startMs) +
                ",\"endMs\":" + std::to_string(*plan.endMs);
    }
    if (landing && plan.samples) {
      const CutPlan::Samples& s = *plan.samples;
      record += ",\"sampleRate\":" + std::to_string(s.sampleRate) +
                ",\"firstSample\":" + std::to_string(s.first) +
                ",\"firstSeconds\":" + text::sampleSeconds(s.first, s.sampleRate) +
                ",\"lastSample\":" + std::to_string(s.last) +
                ",\"lastSeconds\":" + text::sampleSeconds(s.last, s.sampleRate) +
                ",\"delay\":" + std::to_string(s.written.delay) +
                ",\"padding\":" + std::to_string(s.written.padding);
    }
    if (landing) record += silenceRecord(plan) + levelRecord(plan, album);
    return record + ",\"result\":\"" + std::string(resultKeyword(song.problem, dryRun)) + "\"}";
  }
  std::string line = lengthText(plan.song.lengthMs) + "  ";
  if (song.problem == CutProblem::None) {
    line += text::keptBytes(plan.audio.offset, plan.audio.count) + "  ";
    if (landing) line += text::keptTime(*plan.startMs, *plan.endMs) + "  ";
    if (landing && plan.samples) {
      const CutPlan::Samples& s = *plan.samples;
      line += text::keptSamples(s.first, s.last, s.sampleRate, s.written.delay, s.written.padding) +
              "  ";
    }
    if (landing) line += silenceLine(plan) + levelLine(plan, album, seconds);
    line += shownName(song.source) + " -> " + shownName(song.target);
  } else {
    line += text::notCut(dryRun) + text::problem(song.problem, song.writeError) + "  " +
            shownName(song.source);
  }
  return line;
}

// The progress line on a terminal, and the per-song records on standard output.
class RunReport : public BatchObserver {
 public:
  RunReport(const CommandLinePorts& ports, const Options& options, std::size_t total)
      : m_ports(ports),
        m_options(options),
        m_total(total),
        m_started(ports.now ? ports.now() : 0.0) {}

  void songStarting(const std::string& name) override { draw(name); }

  void songDone(const SongOutcome& song) override {
    ++m_done;
    m_bytes += song.plan.song.fileSize;
    if (song.problem != CutProblem::None) {
      m_failures.emplace_back(shownName(song.source), text::problem(song.problem, song.writeError));
    } else if (song.plan.samples && song.plan.samples->withinOneFrame) {
      clear();
      m_ports.err << shownName(song.source) << "：" << text::kWithinOneFrame << "\n";
    }
    if (m_options.json || m_options.dryRun || m_options.cut.silence.any() ||
        m_options.changesLevel()) {
      clear();
      m_ports.out << songRecord(song, m_options.dryRun, m_options.json, m_seconds,
                                m_album ? &*m_album : nullptr)
                  << "\n";
      m_ports.out.flush();
    }
  }

  void folderFailed(const std::string& text) { m_folderTexts.push_back(text); }

  // The songs that follow are of a folder cut as an album, with this gain.
  void albumGain(std::optional<AlbumGain> album) { m_album = std::move(album); }

  // Clears the progress line and lists what was not written; true when everything was.
  bool finish() {
    clear();
    if (m_ports.errIsTerminal && m_total > 0) {
      const std::size_t written = m_done - m_failures.size();
      m_ports.err << text::runSummary(m_options.dryRun, written, m_total, secondsText(elapsed()))
                  << "\n";
    }
    for (const std::string& text : m_folderTexts) m_ports.err << text << "\n";
    if (!m_failures.empty()) {
      // A folder lists its songs in no useful order; sorted, the list reads and compares well.
      std::stable_sort(m_failures.begin(), m_failures.end());
      m_ports.err << m_failures.size() << text::songsNotCut(m_options.dryRun) << "\n";
      for (const auto& [source, problem] : m_failures) {
        m_ports.err << source << "：" << problem << "\n";
      }
    }
    m_ports.err.flush();
    return m_failures.empty() && m_folderTexts.empty();
  }

 private:
  double elapsed() const { return m_ports.now ? m_ports.now() - m_started : 0.0; }

  static std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
  }

  void draw(const std::string& name) {
    if (!m_ports.errIsTerminal) return;
    std::string line = text::progressVerb(m_options.dryRun) + std::to_string(m_done) + "/" +
                       std::to_string(m_total);
    const double seconds = elapsed();
    if (m_done > 0 && seconds > 0) {
      char speed[48];
      std::snprintf(speed, sizeof speed, "  %.1f MB/s",
                    static_cast<double>(m_bytes) / seconds / 1e6);
      line += speed;
    }
    line += "  " + name;
    // The last column is left free: writing into it makes some terminals wrap.
    const std::size_t columns = m_ports.columns > 1 ? m_ports.columns - 1 : 1;
    m_ports.err << "\r" << terminalLine(line, columns) << "\033[K";
    m_ports.err.flush();
    m_drawn = true;
  }

  void clear() {
    if (!m_drawn) return;
    m_ports.err << "\r\033[K";
    m_ports.err.flush();
    m_drawn = false;
  }

  const CommandLinePorts& m_ports;
  const Options& m_options;
  const TrimSeconds m_seconds = secondsOf(m_options);
  std::optional<AlbumGain> m_album;
  std::size_t m_total;
  double m_started;
  std::size_t m_done = 0;
  std::int64_t m_bytes = 0;
  bool m_drawn = false;
  std::vector<std::pair<std::string, std::string>> m_failures;  // song, reason
  std::vector<std::string> m_folderTexts;
};

int printLengths(const Options& options, const CommandLinePorts& ports) {
  const char separator = ports.files.separator();
  bool allMeasured = true;
  const auto report = [&](const std::string& path) {
    const SongMeasure song = ports.meter.measure(path);
    const CutProblem problem = problemOf(song.kind);
    if (options.json) {
      ports.out << "{\"path\":" << jsonString(path) << ",\"lengthMs\":" << song.lengthMs
                << ",\"clock\":" << jsonString(formatClock(song.lengthMs)) << ",\"result\":\""
                << (problem == CutProblem::None ? "measured" : resultKeyword(problem, false))
                << "\"}\n";
    } else if (problem == CutProblem::None) {
      ports.out << lengthText(song.lengthMs) << "  " << shownName(path) << "\n";
    }
    if (problem != CutProblem::None) {
      ports.err << shownName(path) << "：" << text::problem(problem) << "\n";
      allMeasured = false;
    }
  };
  for (const std::string& path : options.paths) {
    if (ports.files.kind(path) != PathKind::Folder) {
      report(path);
      continue;
    }
    const std::string root = withSeparator(path, separator);
    FolderTree tree;
    if (options.recursive) {
      tree = walkFolderTree(ports.files, root, {});
    } else {
      tree.folders.push_back(root);
    }
    for (const std::string& folder : tree.folders) {
      for (const std::string& name : songsOfFolder(ports.files, folder)) report(folder + name);
    }
    for (const UnreadableFolder& folder : tree.unreadable) {
      ports.err << text::cannotReadFolder(shownName(folder.folder), folder.error) << "\n";
      allMeasured = false;
    }
  }
  return allMeasured ? kExitAllWritten : kExitNotAllWritten;
}

// The window's "剪辑此文件" for the song named on the command line, saved as `-o`.
int cutOneSong(const Options& options, const CommandLinePorts& ports) {
  if (options.paths.size() != 1) return usageError(ports, text::kOutputNeedsOneSong);
  const std::string& source = options.paths.front();
  if (ports.files.kind(source) == PathKind::Folder) {
    return usageError(ports, text::outputGivenAFolder(shownName(source)));
  }
  const TrimSeconds seconds = secondsOf(options);
  SongOutcome song;
  song.name = source;
  song.source = source;
  song.target = options.output;
  song.plan = planCut(ports.meter.measure(source), seconds, ports.files, source);
  const auto fail = [&](CutProblem problem, std::string_view message) {
    song.problem = problem;
    if (options.json) ports.out << songRecord(song, options.dryRun, true, seconds) << "\n";
    ports.err << message << "\n";
    return kExitNotAllWritten;
  };
  // The window's own decision; where the window says only that nothing is kept of a song it
  // cannot cut, the reason is named here.
  const CutVerdict verdict = judgeCut(song.plan, seconds);
  switch (verdict) {
    case CutVerdict::Cut:
      break;
    case CutVerdict::SecondsDoNotFit:
      return fail(CutProblem::TooShort,
                  text::secondsDoNotFitSong(shownName(source), song.plan.song.lengthMs));
    case CutVerdict::NothingKept:
      return fail(CutProblem::TooShort, text::kNothingKept);
    default:
      return fail(problemOf(verdict), shownName(source) + "：" + text::problem(problemOf(verdict)));
  }
  if (!options.dryRun) {
    song.writeError =
        writeCut(ports.files, source, song.plan, options.output, options.cut.keepTime);
    if (song.writeError != FileError::None) {
      const CutProblem problem = problemOf(song.writeError);
      // The window's message, then why.
      return fail(problem, std::string(text::kSaveFailed) + "\n" + shownName(options.output) +
                               "：" + text::problem(problem, song.writeError));
    }
  }
  if (song.plan.samples && song.plan.samples->withinOneFrame) {
    ports.err << shownName(source) << "：" << text::kWithinOneFrame << "\n";
  }
  // What a cut at the silence dropped is worth seeing even when it is written.
  if (options.json || options.dryRun || options.cut.silence.any() || options.changesLevel()) {
    ports.out << songRecord(song, options.dryRun, options.json, seconds) << "\n";
  }
  return kExitAllWritten;
}

void createParents(FileSystem& files, const std::string& folder);

// One part of a split, as a line of the listing or a JSON object.
std::string partRecord(const std::string& source, const SongSplit& split, std::size_t index,
                       bool dryRun, bool json) {
  const SplitPart& part = split.parts[index];
  const int rate = split.sampleRate;
  const GaplessInfo written = part.plan.samples ? part.plan.samples->written : GaplessInfo{};
  if (json) {
    return "{\"path\":" + jsonString(source) + ",\"target\":" + jsonString(part.target) +
           ",\"part\":" + std::to_string(index + 1) + ",\"sampleRate\":" + std::to_string(rate) +
           ",\"firstSample\":" + std::to_string(part.first) +
           ",\"firstSeconds\":" + text::sampleSeconds(part.first, rate) +
           ",\"lastSample\":" + std::to_string(part.end - 1) +
           ",\"lastSeconds\":" + text::sampleSeconds(part.end - 1, rate) +
           ",\"delay\":" + std::to_string(written.delay) +
           ",\"padding\":" + std::to_string(written.padding) + ",\"result\":\"" +
           std::string(resultKeyword(part.problem, dryRun)) + "\"}";
  }
  std::string line =
      text::keptSamples(part.first, part.end - 1, rate, written.delay, written.padding) + "  " +
      shownName(part.target);
  if (part.problem != CutProblem::None) {
    line += "  " + text::notCut(dryRun) + text::problem(part.problem, part.writeError);
  }
  return line;
}

// The cue sheet at `path`, read whole; empty, with `problem` saying why, where it cannot be read
// or is no cue sheet.
std::optional<CueSheet> readCue(const std::string& path, const CommandLinePorts& ports,
                                std::string& problem) {
  // A sheet of a hundred tracks is a few kilobytes.
  constexpr std::int64_t kLargestSheet = 1 << 20;
  const std::unique_ptr<ReadableFile> file = ports.files.openForReading(path);
  if (!file) {
    problem = text::kCueCannotRead;
    return std::nullopt;
  }
  if (file->size() > kLargestSheet) {
    problem = text::kCueTooLarge;
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(file->size()), '\0');
  if (file->readAt(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()) !=
      bytes.size()) {
    problem = text::kCueCannotRead;
    return std::nullopt;
  }
  std::variant<CueSheet, CueProblem> sheet = readCueSheet(bytes, ports.fromGbk);
  if (const CueProblem* why = std::get_if<CueProblem>(&sheet)) {
    problem = text::cueProblem(*why);
    return std::nullopt;
  }
  return std::get<CueSheet>(std::move(sheet));
}

// --split-at: the song named into parts, each cut to the sample, into its folder's output
// folder or --output-dir.
int splitSong(const Options& options, const CommandLinePorts& ports) {
  const std::string& source = options.paths.front();
  const char separator = ports.files.separator();
  const PathKind kind = ports.files.kind(source);
  if (kind == PathKind::Folder)
    return usageError(ports, text::splitGivenAFolder(shownName(source)));
  if (kind == PathKind::Missing) {
    ports.err << shownName(source) << "：" << text::kNotFound << "\n";
    return kExitNotAllWritten;
  }
  std::string folder;
  if (options.outputDirGiven) {
    if (options.outputDir.empty()) return usageError(ports, text::kOutputDirEmpty);
    folder = withSeparator(options.outputDir, separator);
  } else {
    const std::string songFolder = folderOf(source, separator);
    folder =
        outputFolderOf(songFolder.empty() ? std::string(".") + separator : songFolder, separator);
  }
  const TrimSeconds seconds = secondsOf(options);
  const std::string stem = songStem(source, separator);
  std::vector<double> points = options.splitPoints;
  std::vector<std::string> names;
  std::vector<TagText> tags;
  if (!options.cueFile.empty()) {
    std::string problem;
    const std::optional<CueSheet> sheet = readCue(options.cueFile, ports, problem);
    if (!sheet) {
      ports.err << shownName(options.cueFile) << "：" << problem << "\n";
      return kExitNotAllWritten;
    }
    const std::string songName = source.substr(folderOf(source, separator).size());
    const std::size_t count = sheet->tracks.size();
    for (const CueTrack& track : sheet->tracks) {
      if (!namesSong(track.file, songName)) {
        ports.err << shownName(options.cueFile) << "："
                  << text::cueNamesAnotherFile(shownName(track.file), shownName(songName)) << "\n";
        return kExitNotAllWritten;
      }
      // The first track takes all before it too: nothing of the recording is left out.
      if (track.number > 1) {
        points.push_back(static_cast<double>(track.startFrames) / kCueFramesPerSecond);
      }
      names.push_back(trackFileName(track.number, count, track.title, stem, separator));
      tags.push_back({track.title, track.performer, sheet->title,
                      std::to_string(track.number) + "/" + std::to_string(count)});
    }
  }
  SongSplit split = planSplit(ports.meter.measure(source), points, seconds, folder, stem, names,
                              tags, ports.files, source);
  if (split.pointPastEnd) {
    ports.err << shownName(source) << "："
              << text::splitPointPastEnd(static_cast<std::int32_t>(
                     std::llround(split.samples * 1000.0 / split.sampleRate)))
              << "\n";
    return kExitNotAllWritten;
  }
  if (split.emptyPart) {
    ports.err << shownName(source) << "：" << text::kSplitPartEmpty << "\n";
    return kExitNotAllWritten;
  }
  if (split.problem != CutProblem::None) {
    if (options.json) {
      ports.out << "{\"path\":" << jsonString(source) << ",\"result\":\""
                << resultKeyword(split.problem, options.dryRun) << "\"}\n";
    }
    ports.err << shownName(source) << "：" << text::problem(split.problem) << "\n";
    return kExitNotAllWritten;
  }
  if (split.tagKept) ports.err << shownName(source) << "：" << text::kSplitTagKept << "\n";
  if (split.pointNearAnEnd) ports.err << shownName(source) << "：" << text::kSplitNearAnEnd << "\n";
  if (split.pointsWithinAFrame) {
    ports.err << shownName(source) << "：" << text::kSplitPointsWithinAFrame << "\n";
  }
  if (!options.dryRun) {
    if (options.outputDirGiven) createParents(ports.files, folder);
    writeSplit(ports.files, source, folder, split, options.cut.keepTime);
  }
  bool all = true;
  for (std::size_t i = 0; i < split.parts.size(); ++i) {
    all = all && split.parts[i].problem == CutProblem::None;
    ports.out << partRecord(source, split, i, options.dryRun, options.json) << "\n";
  }
  return all ? kExitAllWritten : kExitNotAllWritten;
}

// Creates every folder above `folder` that is missing; the batch makes the last level itself
// when it writes its first song.
void createParents(FileSystem& files, const std::string& folder) {
  const char separator = files.separator();
  for (std::size_t at = folder.find(separator, 1);
       at != std::string::npos && at + 1 < folder.size(); at = folder.find(separator, at + 1)) {
    files.createDirectory(folder.substr(0, at + 1));
  }
}

// The window's folder batch over each folder named, or holding a song named.
int cutFolders(const Options& options, const CommandLinePorts& ports) {
  const char separator = ports.files.separator();
  const TrimSeconds seconds = secondsOf(options);
  std::vector<FolderCut> cuts;
  std::vector<std::string> problems;
  for (const std::string& path : options.paths) {
    const PathKind kind = ports.files.kind(path);
    if (kind == PathKind::Missing) {
      problems.push_back(shownName(path) + "：" + std::string(text::kNotFound));
      continue;
    }
    // Like the window, the seconds are first tried against a song named here.
    FolderCut cut = planFolderCut(ports.meter, ports.files, path, kind, seconds);
    if (!cut.secondsFit) {
      problems.push_back(text::secondsDoNotFitSong(shownName(path), cut.job.measured.lengthMs));
      continue;
    }
    bool seen = false;
    for (const FolderCut& earlier : cuts) {
      seen = seen || earlier.job.folder == cut.job.folder ||
             ports.files.sameFile(earlier.job.folder, cut.job.folder);
    }
    if (!seen) cuts.push_back(std::move(cut));
  }
  if (options.outputDirGiven) {
    if (options.outputDir.empty()) return usageError(ports, text::kOutputDirEmpty);
    // Songs of two folders may share a name; one output folder for both would let the second
    // overwrite the first.
    if (cuts.size() > 1) {
      return usageError(ports, text::outputDirForOneFolder(cuts.size()));
    }
    if (!cuts.empty() && ports.files.sameFile(cuts.front().job.folder, options.outputDir)) {
      return usageError(ports, text::kOutputDirIsSongFolder);
    }
  }
  if (!problems.empty()) {
    for (const std::string& problem : problems) ports.err << problem << "\n";
    return kExitNotAllWritten;
  }
  // The whole tree is found before any song is cut: the progress counts its songs, and outputs
  // made meanwhile (a mirror inside the tree) are never taken for songs.
  std::vector<UnreadableFolder> unreadable;
  if (options.recursive) {
    const std::string outputRoot =
        options.outputDirGiven ? withSeparator(options.outputDir, separator) : std::string();
    std::vector<FolderCut> tree;
    // A folder named lies in the tree of another named too: its songs are cut once.
    std::set<std::string> taken;
    for (FolderCut& cut : cuts) {
      const std::string root = cut.job.folder;
      FolderTree found = walkFolderTree(ports.files, root, outputRoot);
      unreadable.insert(unreadable.end(), found.unreadable.begin(), found.unreadable.end());
      for (const std::string& folder : found.folders) {
        if (!taken.insert(folder).second) continue;
        // Mirrored under --output-dir, each folder into its own place.
        const std::string output = options.outputDirGiven ? outputRoot + folder.substr(root.size())
                                                          : outputFolderOf(folder, separator);
        if (folder == root) {
          // The root keeps the song measured for it, the walk having listed it first.
          tree.push_back(std::move(cut));
        } else {
          tree.emplace_back();
          tree.back().job.folder = folder;
          tree.back().job.seconds = seconds;
        }
        tree.back().job.outputFolder = output;
      }
    }
    cuts = std::move(tree);
  } else if (options.outputDirGiven && !cuts.empty()) {
    cuts.front().job.outputFolder = withSeparator(options.outputDir, separator);
  }

  // A measured song holds its file open until its folder's batch cuts it. Only the first folder
  // runs now; the songs of those that wait are let go, so that many folders named do not run
  // out of open files. Their batches open them again, and list one whose size has changed.
  for (std::size_t i = 1; i < cuts.size(); ++i) cuts[i].job.measured.file.reset();

  std::size_t total = 0;
  if (ports.errIsTerminal) {
    for (const FolderCut& cut : cuts) total += songsOfFolder(ports.files, cut.job.folder).size();
  }
  RunReport report(ports, options, total);
  for (const UnreadableFolder& folder : unreadable) {
    report.folderFailed(text::cannotReadFolder(shownName(folder.folder), folder.error));
  }
  for (FolderCut& cut : cuts) {
    BatchJob& job = cut.job;
    job.dryRun = options.dryRun;
    job.keepTime = options.cut.keepTime;
    std::optional<AlbumGain> album;
    if (options.album) {
      const AlbumLoudness measured = measureAlbum(ports.meter, ports.files, job.folder);
      album = AlbumGain{measured.lufs, useAlbumGain(job, measured)};
    }
    report.albumGain(album);
    if (options.outputDirGiven && !options.dryRun) createParents(ports.files, job.outputFolder);
    BatchSummary summary = runFolderBatch(ports.meter, ports.files, job, report);
    if (summary.outputFolderFailed()) {
      summary.failures.clear();  // the songs done before are listed with the others
      report.folderFailed(batchFailureText(summary, shownName(job.outputFolder)));
    }
  }
  return report.finish() ? kExitAllWritten : kExitNotAllWritten;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, const CommandLinePorts& ports) {
  std::variant<Options, int> parsed = parseOptions(args, ports);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const Options& options = std::get<Options>(parsed);
  if (options.length) return printLengths(options, ports);
  if (options.split) return splitSong(options, ports);
  if (options.outputGiven) return cutOneSong(options, ports);
  return cutFolders(options, ports);
}

}  // namespace velkaro
