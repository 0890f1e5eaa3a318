#pragma once

#include <cstdint>
#include <string>

namespace velkaro {

// "MM:SS" for a playing time or position in milliseconds. Each field keeps only its last two
// characters, so 100 minutes and more lose their leading digits and -1 ms gives "00:-1".
std::string formatClock(std::int32_t milliseconds);

}  // namespace velkaro
