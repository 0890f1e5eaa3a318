/*
 * Escapes text for three outputs: a JSON string, a file name shown on a terminal, and one progress
 * line fitted to a width. Each function walks its input with utf8::decode, which gives the byte
 * length of one valid character or 0; on 0 exactly one byte is handled and skipped, so every input
 * byte is consumed and each loop ends. isWide tells terminalLine which code points take two cells.
 */
#include "cli/text_output.h"

#include <cstdint>
#include <vector>

#include "platform/utf8.h"

namespace velkaro {

namespace {

// Code points counted as two terminal cells; every other code point counts as one.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x20000 && c <= 0x3FFFD);
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out;
  // Two more bytes for the quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = utf8::decode(text, at, codePoint);
    if (length == 0) {
      // Only one byte is skipped, so a broken three-byte sequence yields three replacement
      // escapes.
      out += "\\ufffd";
      ++at;
      continue;
    }
    switch (codePoint) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // C1 controls are legal in JSON, but a terminal that shows the line acts on them
        // (U+009B starts an escape sequence).
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
          out += "\\u00";
          out += kHexDigits[codePoint >> 4];
          out += kHexDigits[codePoint & 0xF];
        } else {
          // Other characters keep their own bytes, so the output stays valid UTF-8.
          out.append(text.substr(at, length));
        }
    }
    at += length;
  }
  out += '"';
  return out;
}

std::string shownName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto hex = [&out](const char* prefix, unsigned value, int digits) {
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      out += kHexDigits[(value >> shift) & 0xF];
  };
  for (std::size_t at = 0; at < name.size();) {
    char32_t codePoint = 0;
    const std::size_t length = utf8::decode(name, at, codePoint);
    if (length == 0) {
      // E.g. a stray byte 0xFF shows as "\xff".
      hex("\\x", static_cast<std::uint8_t>(name[at]), 2);
      ++at;
      continue;
    }
    if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint == '\t') {
      out += "\\t";
    } else if (codePoint < 0x20 || codePoint == 0x7F) {
      hex("\\x", static_cast<unsigned>(codePoint), 2);
    } else if (codePoint >= 0x80 && codePoint < 0xA0) {
      hex("\\u", static_cast<unsigned>(codePoint), 4);
    } else {
      // Everything else, the backslash included, is copied unchanged.
      out.append(name.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string terminalLine(std::string_view text, std::size_t columns) {
  // Each character as it is shown, with the cells it takes.
  struct Shown {
    std::string_view bytes;
    std::size_t cells;
  };
  std::vector<Shown> shown;
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = utf8::decode(text, at, codePoint);
    // Each such character is drawn as "?" in one cell.
    if (length == 0 || codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
      shown.push_back({"?", 1});
    } else {
      shown.push_back({text.substr(at, length), isWide(codePoint) ? std::size_t{2} : 1});
    }
    width += shown.back().cells;
    // An invalid byte advances by one so the next byte is tried on its own.
    at += length == 0 ? 1 : length;
  }
  // Cut short, the text keeps room for the one-cell ellipsis.
  const std::size_t room = width <= columns ? columns : (columns == 0 ? 0 : columns - 1);
  std::string out;
  std::size_t used = 0;
  for (const Shown& one : shown) {
    // A two-cell character that would pass the room is dropped whole, so the line may end one cell
    // short.
    if (used + one.cells > room) {
      if (columns > 0) out += "…";
      break;
    }
    out.append(one.bytes);
    used += one.cells;
  }
  return out;
}

}  // namespace velkaro
