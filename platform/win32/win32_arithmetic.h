#pragma once

namespace velkaro {

// The trim arithmetic is defined in the x87 unit's 64-bit significand with round-to-nearest
// and every exception masked. That is how the C runtime leaves the main thread, but a host
// that loads the program may have set it otherwise; velkaro.exe and velkaro-trim.exe set it
// before they compute a cut, so both cut a song alike.
void setArithmeticState();

}  // namespace velkaro
