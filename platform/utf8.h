#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// UTF-8 as the program reads it: names on disk and texts it writes out. Names may hold any bytes,
// so each reader says what a broken sequence counts as.
namespace velkaro::utf8 {

constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes a character starting with `lead` takes, going by the lead byte alone: 1 for ASCII
// and for bytes that cannot start a character.
constexpr std::size_t leadLength(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// The length of the valid UTF-8 sequence at `at`, with its code point; 0 when the bytes there
// do not form one (stray continuation bytes, cut-off sequences, overlong forms, surrogates and
// values past U+10FFFF included).
constexpr std::size_t decode(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return length;
}

// Bytes of the character starting at `at`, for matching names: a lead byte and the
// continuation bytes after it. Nothing is checked beyond that, so a stray byte counts as one
// character and broken UTF-8 still matches byte by byte.
constexpr std::size_t characterLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  if (static_cast<unsigned char>(text[at]) >= 0xC0) {
    while (at + length < text.size() &&
           isContinuation(static_cast<unsigned char>(text[at + length]))) {
      ++length;
    }
  }
  return length;
}

// Bytes at the end of `text` that begin a character whose lead byte asks for more than are
// there yet: what a writer keeps back until the rest of the character comes.
constexpr std::size_t unfinishedTail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (isContinuation(byte)) continue;  // look further back for the lead byte
    const std::size_t length = leadLength(byte);
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace velkaro::utf8
