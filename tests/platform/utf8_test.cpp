/*
 * Checks the UTF-8 helpers against tables of byte runs. decode accepts only well-formed
 * characters, giving their length and code point, and refuses stray continuations, cut-off
 * sequences, overlong forms, surrogates and values past U+10FFFF with length 0. characterLength is
 * looser: it takes a lead byte with every continuation byte that follows it, and a stray byte
 * alone. unfinishedTail counts the bytes at a text's end that begin a character still missing
 * bytes, and leadLength and isContinuation go by one byte. Each table runs case by case under a
 * trace naming the case.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velkaro {
namespace {

using namespace std::string_view_literals;

// One decoding case: the text, the byte offset to decode from, the length decode must return, and
// the code point it must yield.
struct DecodeCase {
  const char* what;
  std::string_view text;
  std::size_t at;
  std::size_t length;  // 0: not a character
  // Checked only when the length is not zero; refused cases carry 0 here, which is never compared.
  char32_t codePoint;
};

TEST(Utf8, DecodesValidSequencesAndRefusesEveryOtherByteRun) {
  // The cases sit on the edges of each length. For example, E0 A0 80 is the lowest three-byte
  // form, 0x800, while E0 9F BF would give 0x7FF, which fits two bytes, so it is overlong and
  // refused.
  const DecodeCase cases[] = {
      {"ASCII letter", "A", 0, 1, U'A'},
      {"NUL", "\0"sv, 0, 1, 0},
      {"DEL", "\x7F", 0, 1, 0x7F},
      {"after an ASCII letter", "a\xC3\xA9", 1, 2, 0xE9},
      {"two bytes, lowest", "\xC2\x80", 0, 2, 0x80},
      {"two bytes, é", "\xC3\xA9", 0, 2, 0xE9},
      {"two bytes, highest", "\xDF\xBF", 0, 2, 0x7FF},
      {"three bytes, lowest", "\xE0\xA0\x80", 0, 3, 0x800},
      {"three bytes, 中", "\xE4\xB8\xAD", 0, 3, 0x4E2D},
      {"three bytes, just below the surrogates", "\xED\x9F\xBF", 0, 3, 0xD7FF},
      {"three bytes, just above the surrogates", "\xEE\x80\x80", 0, 3, 0xE000},
      {"three bytes, highest", "\xEF\xBF\xBF", 0, 3, 0xFFFF},
      {"four bytes, lowest", "\xF0\x90\x80\x80", 0, 4, 0x10000},
      {"four bytes, a note", "\xF0\x9F\x8E\xB5", 0, 4, 0x1F3B5},
      {"four bytes, highest", "\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
      // Stray continuation bytes.
      {"lone continuation byte", "\x80", 0, 0, 0},
      {"last continuation byte", "\xBF", 0, 0, 0},
      {"continuation byte inside a character", "\xC3\xA9", 1, 0, 0},
      // Sequences cut off by the end of the text or by a byte that does not continue them.
      {"two-byte lead at the end", "\xC3", 0, 0, 0},
      {"three bytes missing one", "\xE4\xB8", 0, 0, 0},
      {"four bytes missing one", "\xF0\x9F\x8E", 0, 0, 0},
      {"two-byte lead before ASCII", "\xC3z", 0, 0, 0},
      {"three bytes broken in the middle", "\xE4z\xAD", 0, 0, 0},
      {"three bytes broken at the end", "\xE4\xB8z", 0, 0, 0},
      {"four bytes broken at the end", "\xF0\x9F\x8Ez", 0, 0, 0},
      {"lead after a lead", "\xC3\xC3\xA9", 0, 0, 0},
      // Overlong forms.
      {"overlong NUL in two bytes", "\xC0\x80", 0, 0, 0},
      {"overlong in two bytes, highest", "\xC1\xBF", 0, 0, 0},
      {"overlong in three bytes", "\xE0\x9F\xBF", 0, 0, 0},
      {"overlong in four bytes", "\xF0\x8F\xBF\xBF", 0, 0, 0},
      // Surrogates and values past U+10FFFF.
      {"first surrogate", "\xED\xA0\x80", 0, 0, 0},
      {"last surrogate", "\xED\xBF\xBF", 0, 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 0},
      {"lead byte past U+10FFFF", "\xF5\x80\x80\x80", 0, 0, 0},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0, 0},
      {"FE", "\xFE", 0, 0, 0},
      {"FF", "\xFF", 0, 0, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    char32_t codePoint = 0;
    EXPECT_EQ(utf8::decode(c.text, c.at, codePoint), c.length);
    // For a valid character, characterLength must take the same bytes. The appended x is ASCII,
    // not a continuation byte, so the count has to stop at the character's own end rather than at
    // the end of the text.
    if (c.length > 0) {
      EXPECT_EQ(codePoint, c.codePoint);
      // Name matching counts a valid character as the same bytes.
      EXPECT_EQ(utf8::characterLength(std::string(c.text) + "x", c.at), c.length);
    }
  }
}

// One case: the byte offset in the text and how many bytes characterLength takes from there.
struct LengthCase {
  const char* what;
  std::string_view text;
  std::size_t at;
  std::size_t length;
};

TEST(Utf8, CharacterLengthTakesALeadWithItsContinuationsAndStrayBytesAlone) {
  // For example, C3 A9 80 80 z from offset 0 gives 4: the lead and all three continuation bytes
  // after it, up to z, although C3 asks for only one.
  const LengthCase cases[] = {
      {"ASCII", "abc", 1, 1},
      {"two bytes", "\xC3\xA9z", 0, 2},
      {"three bytes", "\xE4\xB8\xADz", 0, 3},
      {"four bytes", "\xF0\x9F\x8E\xB5z", 0, 4},
      {"four bytes at the end", "a\xF0\x9F\x8E\xB5", 1, 4},
      {"stray continuation byte", "\x80\x80z", 0, 1},
      {"stray continuation byte after a character", "\xC3\xA9\x80", 2, 1},
      {"lead before ASCII", "\xC3z", 0, 1},
      {"lead at the end", "a\xC3", 1, 1},
      {"cut-off sequence", "\xE4\xB8", 0, 2},
      // Bytes are not checked beyond lead and continuation: names that are not UTF-8 still
      // match, one run of them as one character.
      {"more continuations than the lead asks for", "\xC3\xA9\x80\x80z", 0, 4},
      {"overlong form", "\xC0\x80z", 0, 2},
      {"surrogate", "\xED\xA0\x80z", 0, 3},
      {"FF with continuations", "\xFF\x80", 0, 2},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8::characterLength(c.text, c.at), c.length);
  }
}

// One case: how many bytes at the end of the text unfinishedTail should report as an incomplete
// character.
struct TailCase {
  const char* what;
  std::string_view text;
  std::size_t unfinished;
};

TEST(Utf8, UnfinishedTailIsTheStartOfACharacterStillMissingBytes) {
  // For example, "a E4 B8" gives 2, since E4 leads three bytes and only two are present. F0
  // followed by four continuations gives 0, because the last lead lies five bytes back, beyond any
  // character's four.
  const TailCase cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 0},
      {"whole two bytes", "a\xC3\xA9", 0},
      {"whole three bytes", "a\xE4\xB8\xAD", 0},
      {"whole four bytes", "a\xF0\x9F\x8E\xB5", 0},
      {"two-byte lead", "a\xC3", 1},
      {"lone three-byte lead", "\xE4", 1},
      {"three bytes missing one", "a\xE4\xB8", 2},
      {"four bytes missing three", "a\xF0", 1},
      {"four bytes missing one", "\xF0\x9F\x8E", 3},
      {"stray continuation after ASCII", "ab\x80", 0},
      {"only continuation bytes", "\x80\x80\x80", 0},
      {"more continuations than a lead asks for", "\xC3\xA9\x80", 0},
      {"no lead within a character's reach", "\xF0\x80\x80\x80\x80", 0},
      // Bytes that cannot start a character are kept back as a four-byte lead would be; the
      // last write sends them anyway.
      {"FF", "a\xFF", 1},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8::unfinishedTail(c.text), c.unfinished);
  }
}

// Lead length by byte range: below C0 (ASCII and continuation bytes) 1, C0 to DF 2, E0 to EF 3,
// and F0 upward 4. That includes F5 to FF, which start no valid character.
TEST(Utf8, LeadLengthGoesByTheLeadByteAlone) {
  const struct {
    unsigned char lead;
    std::size_t length;
  } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
               {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xFF, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::leadLength(c.lead), c.length) << static_cast<int>(c.lead);
    // isContinuation must hold for exactly the bytes 80 to BF among the same cases.
    EXPECT_EQ(utf8::isContinuation(c.lead), c.lead >= 0x80 && c.lead <= 0xBF)
        << static_cast<int>(c.lead);
  }
}

}  // namespace
}  // namespace velkaro
