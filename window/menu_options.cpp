/*
 * Maps the menu's kept-silence and fade choices to seconds and back, and reads and writes the cut
 * options in the settings store. kKeptSilences and kFades give each choice its menu item, its
 * seconds and the text it is stored as; switches and fadeEnds pair the other options' keys with
 * pointers into a CutOptions, so reading and keeping walk the same keys. Seconds are compared
 * exactly, so only table values find their row. readKeptOptions starts from the CutOptions
 * defaults and overwrites only what the store holds in a recognised form.
 */
#include "window/menu_options.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace velkaro {

namespace {

struct KeptSilence {
  MenuItem item;
  double seconds;
  std::string_view text;  // as kept in the settings
};

constexpr std::array kKeptSilences = {
    KeptSilence{MenuItem::KeepSilence0, 0.0, "0"},
    KeptSilence{MenuItem::KeepSilence01, 0.1, "0.1"},
    KeptSilence{MenuItem::KeepSilence025, 0.25, "0.25"},
    KeptSilence{MenuItem::KeepSilence05, 0.5, "0.5"},
    KeptSilence{MenuItem::KeepSilence1, 1.0, "1"},
};

// The fade lengths "淡入淡出" offers at each end, in whole seconds: 0 (none) to 5.
struct Fade {
  // One row serves both ends: each length has its fade-in item and its fade-out item.
  MenuItem in;
  MenuItem out;
  double seconds;
  std::string_view text;  // as kept in the settings
};

// The first row is the no-fade one that fadeItem falls back to.
constexpr std::array kFades = {
    Fade{MenuItem::FadeIn0, MenuItem::FadeOut0, 0.0, "0"},
    Fade{MenuItem::FadeIn1, MenuItem::FadeOut1, 1.0, "1"},
    Fade{MenuItem::FadeIn2, MenuItem::FadeOut2, 2.0, "2"},
    Fade{MenuItem::FadeIn3, MenuItem::FadeOut3, 3.0, "3"},
    Fade{MenuItem::FadeIn4, MenuItem::FadeOut4, 4.0, "4"},
    Fade{MenuItem::FadeIn5, MenuItem::FadeOut5, 5.0, "5"},
};

// The fade of each end, by the key it is kept under.
template <class Options>
auto fadeEnds(Options& options) {
  // A template so that readKeptOptions can write through the pointers of a mutable CutOptions
  // while keepOptions reads through pointers to const.
  return std::array{
      std::pair{std::string_view("fadeIn"), &options.fadeInSeconds},
      std::pair{std::string_view("fadeOut"), &options.fadeOutSeconds},
  };
}

// A stored switch takes effect only as exactly this text or kOff; anything else leaves the
// default.
constexpr std::string_view kOn = "true";
constexpr std::string_view kOff = "false";

// The options that are on or off, by the key they are kept under.
template <class Options>
auto switches(Options& options) {
  return std::array{
      std::pair{std::string_view("sampleAccurate"), &options.toTheSample},
      std::pair{std::string_view("headSilence"), &options.silence.head},
      std::pair{std::string_view("tailSilence"), &options.silence.tail},
      std::pair{std::string_view("keepTime"), &options.keepTime},
  };
}
constexpr std::string_view kKeptSilenceKey = "keepSilence";
// "音量统一到 -18 LUFS": on or off, kept as the switches are.
constexpr std::string_view kNormalizeKey = "normalize";

}  // namespace

// A linear scan; an item outside the table gives nullopt, which lets menuChosen go on to try the
// other kinds of item.
std::optional<double> keptSilenceOf(MenuItem item) {
  for (const KeptSilence& kept : kKeptSilences) {
    if (kept.item == item) return kept.seconds;
  }
  return std::nullopt;
}

MenuItem keptSilenceItem(double seconds) {
  for (const KeptSilence& kept : kKeptSilences) {
    if (kept.seconds == seconds) return kept.item;
  }
  // An unlisted value, such as 0.3, gives the item of the default CutOptions' keepSeconds, found
  // by the same lookup.
  return keptSilenceItem(CutOptions().silence.keepSeconds);
}

// FadeOut3, for example, gives {true, 3.0}; FadeIn0 gives {false, 0.0}.
std::optional<FadeChoice> fadeOf(MenuItem item) {
  for (const Fade& fade : kFades) {
    if (fade.in == item) return FadeChoice{false, fade.seconds};
    if (fade.out == item) return FadeChoice{true, fade.seconds};
  }
  return std::nullopt;
}

MenuItem fadeItem(bool fadeOut, double seconds) {
  for (const Fade& fade : kFades) {
    if (fade.seconds == seconds) return fadeOut ? fade.out : fade.in;
  }
  // No exact match falls back to that end's 0-second item: fadeItem(true, 2.5) gives FadeOut0.
  return fadeOut ? kFades.front().out : kFades.front().in;
}

CutOptions readKeptOptions(Settings& settings) {
  CutOptions options;
  for (auto [key, value] : switches(options)) {
    const std::optional<std::string> kept = settings.read(key);
    // An empty optional compares unequal to both texts, so a missing key leaves the default in
    // place.
    if (kept == kOn) *value = true;
    if (kept == kOff) *value = false;
  }
  if (const std::optional<std::string> kept = settings.read(kKeptSilenceKey)) {
    for (const KeptSilence& choice : kKeptSilences) {
      // Only an exact text match counts: a stored "0.50" does not match "0.5" and keeps the
      // default.
      if (*kept == choice.text) options.silence.keepSeconds = choice.seconds;
    }
  }
  for (auto [key, seconds] : fadeEnds(options)) {
    const std::optional<std::string> kept = settings.read(key);
    // A missing key leaves that end's default fade.
    if (!kept) continue;
    for (const Fade& fade : kFades) {
      if (*kept == fade.text) *seconds = fade.seconds;
    }
  }
  // Anything but "true", including a missing key, leaves normalizeLufs at its CutOptions default.
  if (settings.read(kNormalizeKey) == kOn) options.normalizeLufs = kReferenceLufs;
  return options;
}

void keepOptions(Settings& settings, const CutOptions& options) {
  // Every switch is written on each call, as "true" or "false".
  for (auto [key, value] : switches(options)) settings.write(key, *value ? kOn : kOff);
  for (const KeptSilence& choice : kKeptSilences) {
    // The key is written only when keepSeconds exactly equals a table row's seconds; otherwise it
    // is not written at all.
    if (choice.seconds == options.silence.keepSeconds) settings.write(kKeptSilenceKey, choice.text);
  }
  for (auto [key, seconds] : fadeEnds(options)) {
    for (const Fade& fade : kFades) {
      // As with kept silence, a fade length outside the table leaves its key unwritten.
      if (fade.seconds == *seconds) settings.write(key, fade.text);
    }
  }
  // Written as "true" whenever normalizeLufs holds any value, and read back as kReferenceLufs; -14
  // would come back as the reference loudness.
  settings.write(kNormalizeKey, options.normalizeLufs ? kOn : kOff);
}

}  // namespace velkaro
