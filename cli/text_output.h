#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkaro {

// A JSON string literal, quotes included. Control characters are escaped; a byte that is not
// part of a valid UTF-8 sequence becomes U+FFFD, because JSON text must be Unicode and file
// names on Linux are only bytes.
std::string jsonString(std::string_view text);

// A file name as it may be written to a terminal: control characters (a newline, an escape
// sequence's ESC, C1 controls) and bytes that are not valid UTF-8 are shown as escapes ("\n",
// "\x1b", "\u009b"), so that a name can neither drive the terminal nor split a list of names
// over lines. A backslash stays as it is.
std::string shownName(std::string_view name);

// Text fit for one terminal line: control characters and invalid UTF-8 bytes become '?', and
// when it is wider than `columns` cells, its end is cut off and marked with "…". CJK characters
// take two cells.
std::string terminalLine(std::string_view text, std::size_t columns);

}  // namespace velkaro
