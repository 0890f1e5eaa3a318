#pragma once

#include <cstddef>
#include <string_view>

namespace velkaro {

// Matches a name against a wildcard pattern as the platforms' folder searches do: "*" stands
// for any run of characters, "?" for exactly one, anything else for a character the same as
// itself. Each file system says what "the same" means and how long a character is in its text
// (a UTF-8 sequence, a UTF-16 surrogate pair).
//   same(patternUnit, nameUnit) -> bool;  characterLength(name, at) -> units of that character
template <class Char, class Same, class CharacterLength>
bool wildcardMatch(std::basic_string_view<Char> pattern, std::basic_string_view<Char> name,
                   Same same, CharacterLength characterLength) {
  constexpr auto npos = std::basic_string_view<Char>::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  // Where to resume after the last "*" when the characters after it stop matching; the star
  // then swallows one more character of the name.
  std::size_t afterStar = npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == Char('*')) {
      afterStar = ++p;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == Char('?')) {
      ++p;
      n += characterLength(name, n);
    } else if (p < pattern.size() && same(pattern[p], name[n])) {
      ++p;
      ++n;
    } else if (afterStar != npos) {
      p = afterStar;
      starName += characterLength(name, starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == Char('*')) ++p;
  return p == pattern.size();
}

}  // namespace velkaro
