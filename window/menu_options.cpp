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

}  // namespace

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
  return keptSilenceItem(CutOptions().silence.keepSeconds);
}

CutOptions readKeptOptions(Settings& settings) {
  CutOptions options;
  for (auto [key, value] : switches(options)) {
    const std::optional<std::string> kept = settings.read(key);
    if (kept == kOn) *value = true;
    if (kept == kOff) *value = false;
  }
  if (const std::optional<std::string> kept = settings.read(kKeptSilenceKey)) {
    for (const KeptSilence& choice : kKeptSilences) {
      if (*kept == choice.text) options.silence.keepSeconds = choice.seconds;
    }
  }
  return options;
}

void keepOptions(Settings& settings, const CutOptions& options) {
  for (auto [key, value] : switches(options)) settings.write(key, *value ? kOn : kOff);
  for (const KeptSilence& choice : kKeptSilences) {
    if (choice.seconds == options.silence.keepSeconds) settings.write(kKeptSilenceKey, choice.text);
  }
}

}  // namespace velkaro
