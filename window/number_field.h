#pragma once

#include <string>
#include <string_view>

namespace velkaro {

// The text a seconds field shows once it loses the focus: its single-precision value printed
// with at most 6 significant digits ("1.50" gives "1.5"); a value printed as "0" gives an empty
// field.
std::string normalizeNumberField(std::string_view text);

}  // namespace velkaro
