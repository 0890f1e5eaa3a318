#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// "MM:SS" for a playing time or position in milliseconds. Each field keeps only its last two
// characters, so 100 minutes and more lose their leading digits and -1 ms gives "00:-1".
std::string formatClock(std::int32_t milliseconds);

// A time typed as seconds ("75.5"), "m:ss.sss" ("1:15.5") or "h:mm:ss.sss" ("1:02:03"), in
// seconds. Minutes and hours are whole; seconds after a colon, and minutes after hours, are
// below 60. Empty for anything else.
std::optional<double> readClockSeconds(std::string_view text);

}  // namespace velkaro
