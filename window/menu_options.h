#pragma once

#include <optional>

#include "core/cut_options.h"
#include "platform/ports/menu.h"
#include "platform/ports/settings.h"

namespace velkaro {

// The silence "保留的静音" keeps for each of its choices; empty for any other item.
std::optional<double> keptSilenceOf(MenuItem item);
// The choice that keeps this much silence; the default one where none does.
MenuItem keptSilenceItem(double seconds);

// Which end a choice of "淡入淡出" fades, and over how many seconds; empty for any other item.
struct FadeChoice {
  bool fadeOut = false;
  double seconds = 0;
};
std::optional<FadeChoice> fadeOf(MenuItem item);
// The choice that fades this end over these seconds; no fade at that end where none does.
MenuItem fadeItem(bool fadeOut, double seconds);

// The options kept from the last run. A value missing, unreadable or not one the menu offers
// gives that option's default.
CutOptions readKeptOptions(Settings& settings);
void keepOptions(Settings& settings, const CutOptions& options);

}  // namespace velkaro
