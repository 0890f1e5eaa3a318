/*
 * Loads the x87 control word with the trim arithmetic's settings, then sets the C runtime's
 * rounding mode to nearest.
 */
#include "platform/win32/win32_arithmetic.h"

#include <cfenv>

namespace velkaro {

void setArithmeticState() {
  const unsigned short extendedNearestMasked = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(extendedNearestMasked));
  std::fesetround(FE_TONEAREST);
}

}  // namespace velkaro
