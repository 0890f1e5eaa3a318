/*
 * Turns the outcome of each song's cut, or of each part of a split, into one printed record: a
 * JSON object when json is set, otherwise a line of fields separated by two spaces. songRecord
 * builds the common head from path, target, length and kept bytes. It adds the playing time,
 * samples, silence and level sections only when the cut succeeded and its start and end times are
 * known. The private helpers come in pairs, a JSON fragment and a text fragment read from the same
 * CutPlan fields. resultKeyword gives the word that ends every JSON object.
 */
#include "cli/records.h"

#include <cstdio>

#include "cli/text_output.h"
#include "core/texts.h"
#include "trim/clock_text.h"

namespace velkaro {

namespace {

// "-6.02": a gain for the JSON output, to the hundredth.
std::string jsonDecibels(double db) {
  char text[32];
  // Two decimals, so a gain of -6.0206 dB prints as -6.02.
  std::snprintf(text, sizeof text, "%.2f", db);
  return text;
}

// The silence an end cut at its silence dropped, in ms of the song's timeline.
std::int32_t droppedMs(const CutPlan& plan, const CutPlan::SilenceEnd& end) {
  // A plan with no samples section reports its dropped silence as 0 ms.
  return plan.samples ? samplesToMs(end.dropped, plan.samples->sampleRate) : 0;
}

// "headSilence":{"trimmedMs":2250,"thresholdDb":-80.0,"floorDb":null,"measuredAboveHz":0,
// "nothingToTrim":false}, for each end cut at its silence: the floor's level is null where the
// end has none, and both levels are of what lies above measuredAboveHz where it is not 0.
std::string silenceRecord(const CutPlan& plan) {
  std::string record;
  // Head first, then tail; each fragment starts with a comma so that it follows the fields already
  // in the object.
  for (const auto& [name, end] :
       {std::pair{"headSilence", &plan.headSilence}, {"tailSilence", &plan.tailSilence}}) {
    // An end not cut at its silence leaves its optional empty and adds no key.
    if (!*end) continue;
    // nothingToTrim is read from the dropped sample count, not from trimmedMs, so a drop that
    // converts to 0 ms still reads false.
    record += std::string(",\"") + name +
              "\":{\"trimmedMs\":" + std::to_string(droppedMs(plan, **end)) +
              ",\"thresholdDb\":" + text::decibels((*end)->thresholdDb) + ",\"floorDb\":" +
              ((*end)->floorDb ? text::decibels(*(*end)->floorDb) : std::string("null")) +
              ",\"measuredAboveHz\":" + std::to_string((*end)->measuredAboveHz) +
              ",\"nothingToTrim\":" + ((*end)->dropped == 0 ? "true" : "false") + "}";
  }
  return record;
}

// The text form of silenceRecord: one phrase for each end cut at its silence, each followed by the
// two-space separator.
std::string silenceLine(const CutPlan& plan) {
  std::string line;
  for (const auto& [head, end] : {std::pair{true, &plan.headSilence}, {false, &plan.tailSilence}}) {
    if (!*end) continue;
    line += text::silenceDropped(head, droppedMs(plan, **end), (*end)->dropped == 0,
                                 (*end)->thresholdDb, (*end)->floorDb, (*end)->measuredAboveHz) +
            "  ";
  }
  return line;
}

// An empty loudness becomes JSON null rather than a number.
std::string jsonLoudness(const std::optional<double>& lufs) {
  return lufs ? jsonDecibels(*lufs) : std::string("null");
}

// ,"loudnessLufs":-23.41,"samplePeak":0.8912,"clippingLimited":false and the like: what the
// level was brought from, and the level's change.
std::string levelRecord(const CutPlan& plan, const AlbumGain* album) {
  std::string record;
  // Set when the song's or the album's unclipped value tests true, whichever of the two is
  // present.
  const bool limited =
      (plan.loudness && plan.loudness->unclippedSteps) || (album && album->steps.unclipped);
  if (plan.loudness) {
    char peak[32];
    // Four places, so a peak of 0.891251 prints as 0.8913.
    std::snprintf(peak, sizeof peak, "%.4f", plan.loudness->samplePeak);
    record +=
        ",\"loudnessLufs\":" + jsonLoudness(plan.loudness->songLufs) + ",\"samplePeak\":" + peak;
  }
  if (album) record += ",\"albumLufs\":" + jsonLoudness(album->lufs);
  // clippingLimited is printed only when a song or album loudness is present.
  if (plan.loudness || album) {
    record += std::string(",\"clippingLimited\":") + (limited ? "true" : "false");
  }
  // The steps are followed by the same gain in dB, through gainDb.
  if (plan.level) {
    record += ",\"gainSteps\":" + std::to_string(plan.level->steps) +
              ",\"gainDb\":" + jsonDecibels(gainDb(plan.level->steps)) +
              ",\"gainClamped\":" + std::to_string(plan.level->clamped);
  }
  return record;
}

// The text form of levelRecord, which also names the fades.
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
  // Fades are named only beside a planned level change; fade seconds without plan.level print
  // nothing here.
  if (plan.level && (seconds.fadeInSeconds > 0 || seconds.fadeOutSeconds > 0)) {
    line += text::fadesApplied(seconds.fadeInSeconds, seconds.fadeOutSeconds) + "  ";
  }
  return line;
}

}  // namespace

// A successful plan reads would-write under a dry run and written otherwise; each failure has its
// own fixed word.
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
  // Reached only for a value outside the listed enumerators, which then reads as cannot-read.
  return "cannot-read";
}

std::string lengthText(std::int32_t lengthMs) {
  return formatClock(lengthMs) + "  " + std::to_string(lengthMs) + " ms";
}

std::string songRecord(const SongOutcome& song, bool dryRun, bool json, const TrimSeconds& seconds,
                       const AlbumGain* album) {
  const CutPlan& plan = song.plan;
  // Where the kept frames lie in the song's playing time: a cut by bytes lands on frames, which
  // a VBR song spreads unevenly. Known where the song's frames were walked.
  const bool landing = song.problem == CutProblem::None && plan.startMs && plan.endMs;
  // In JSON the head fields appear even for a failed song, with its result keyword at the end.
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
    // Sample positions need the samples section as well, so a plan without it still gives startMs
    // and endMs.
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
    // The silence and level sections are added only when the landing is known.
    if (landing) record += silenceRecord(plan) + levelRecord(plan, album);
    // result always comes last, whatever fields came before it.
    return record + ",\"result\":\"" + std::string(resultKeyword(song.problem, dryRun)) + "\"}";
  }
  // The text line starts with the length even for a failed song.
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
    // A failed song shows the problem and its source, with no target.
    line += text::notCut(dryRun) + text::problem(song.problem, song.writeError) + "  " +
            shownName(song.source);
  }
  return line;
}

// part.end is one past the part's last sample, so a part with first 0 and end 44100 reports
// lastSample 44099; in JSON the parts count from 1.
std::string partRecord(const std::string& source, const SongSplit& split, std::size_t index,
                       bool dryRun, bool json) {
  const SplitPart& part = split.parts[index];
  const int rate = split.sampleRate;
  // A part whose plan has no samples reports the delay and padding of a default GaplessInfo.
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
  // The problem follows the target here, whereas songRecord puts it before the source.
  if (part.problem != CutProblem::None) {
    line += "  " + text::notCut(dryRun) + text::problem(part.problem, part.writeError);
  }
  return line;
}

}  // namespace velkaro
