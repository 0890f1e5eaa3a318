/*
 * Tests readCueSheet, namesSong and trackFileName against sheets built in memory. Each decoding
 * case feeds the same sheet, changing only the first track's title bytes, and passes fakeGbk as
 * the fallback decoder. It then checks titles, performers, start frames and the file. Each refusal
 * case maps one bad sheet to the single CueProblem it must give. The naming cases pair a number,
 * count, title and separator with the exact file name expected.
 */
#include "core/cue_sheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace velkaro {
namespace {

// Stands in for the platform's GBK: knows "晴天" alone.
std::optional<std::string> fakeGbk(std::string_view bytes) {
  std::string text(bytes);
  const std::string gbk = "\xC7\xE7\xCC\xEC";
  // Replaces every run of the four bytes held in gbk, searching again from the start after each
  // replacement.
  for (std::size_t at; (at = text.find(gbk)) != std::string::npos;) text.replace(at, 4, "晴天");
  for (const char c : text) {
    // Any byte of 0x80 or more fails the decode unless the text holds 晴天 after the replacement. A
    // UTF-8 sheet with that title therefore passes too, while a title made of other high bytes
    // gives nullopt.
    if (static_cast<unsigned char>(c) >= 0x80 && text.find("晴天") == std::string::npos) {
      return std::nullopt;
    }
  }
  return text;
}

const std::string kSheet =
    "REM GENRE Live\nPERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"live.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n    TITLE \"TITLE\"\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    PERFORMER \"Guest\"\n    INDEX 00 01:00:00\n    INDEX 01 01:02:37\n";

std::string withTitle(const std::string& title) {
  std::string sheet = kSheet;
  // Only track 1's title line holds this quoted placeholder; the sheet's TITLE and PERFORMER lines
  // quote other words, so find lands on the track.
  sheet.replace(sheet.find("\"TITLE\""), 7, "\"" + title + "\"");
  return sheet;
}

TEST(CueSheet, ReadsUtf8WithOrWithoutAMarkAndGbk) {
  for (const auto& [what, bytes] : {std::pair{"UTF-8", withTitle("晴天")},
                                    {"UTF-8 with a mark", "\xEF\xBB\xBF" + withTitle("晴天")},
                                    {"GBK", withTitle("\xC7\xE7\xCC\xEC")}}) {
    SCOPED_TRACE(what);
    const auto read = readCueSheet(bytes, fakeGbk);
    ASSERT_TRUE(std::holds_alternative<CueSheet>(read));
    const CueSheet& sheet = std::get<CueSheet>(read);
    EXPECT_EQ(sheet.title, "Album");
    ASSERT_EQ(sheet.tracks.size(), 2u);
    EXPECT_EQ(sheet.tracks[0].title, "晴天");
    EXPECT_EQ(sheet.tracks[0].performer, "Band") << "the sheet's, where the track names none";
    EXPECT_EQ(sheet.tracks[1].performer, "Guest");
    EXPECT_EQ(sheet.tracks[0].startFrames, 0);
    // Times are minutes:seconds:frames at 75 frames a second, so INDEX 01 01:02:37 gives (60 + 2)
    // * 75 + 37 = 4687.
    EXPECT_EQ(sheet.tracks[1].startFrames, (60 + 2) * 75 + 37) << "INDEX 01, not INDEX 00";
    EXPECT_EQ(sheet.tracks[1].file, "live.wav");
  }
}

TEST(CueSheet, RefusesWhatItCannotSplitBy) {
  // Each row names the case, the bytes fed in and the one CueProblem expected. The NUL row builds
  // its string with an explicit length so the bytes after the NUL stay in it.
  const struct {
    const char* what;
    std::string bytes;
    CueProblem problem;
  } cases[] = {
      {"no sheet", "just words\n", CueProblem::Malformed},
      {"empty", "", CueProblem::Malformed},
      {"no track", "TITLE \"x\"\nFILE \"a.wav\" WAVE\n", CueProblem::Malformed},
      {"a NUL inside", std::string("FILE \"a.wav\" WAVE\n\0TRACK 01 AUDIO\n", 33),
       CueProblem::Malformed},
      {"no INDEX 01", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n",
       CueProblem::NoStart},
      {"out of order",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:05:00\n  TRACK 02 AUDIO\n    INDEX "
       "01 "
       "00:01:00\n",
       CueProblem::NotInOrder},
      {"neither UTF-8 nor GBK", withTitle("\xFF\xFE"), CueProblem::UnknownText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = readCueSheet(c.bytes, fakeGbk);
    ASSERT_TRUE(std::holds_alternative<CueProblem>(read));
    EXPECT_EQ(std::get<CueProblem>(read), c.problem);
  }
}

TEST(CueSheet, AFileNamesTheSongByNameOrByItsOtherFormat) {
  // As the cases show, a sheet's file names the song when the base names match without regard to
  // case, extension or a backslash-separated folder. An extra word in the name is no match.
  EXPECT_TRUE(namesSong("live.wav", "live.mp3"));
  EXPECT_TRUE(namesSong("LIVE.FLAC", "live.mp3"));
  EXPECT_TRUE(namesSong("C:\\rips\\live.wav", "live.mp3"));
  EXPECT_TRUE(namesSong("live.mp3", "live.mp3"));
  EXPECT_FALSE(namesSong("other.wav", "live.mp3"));
  EXPECT_FALSE(namesSong("live 2.wav", "live.mp3"));
}

TEST(CueSheet, TrackNamesHoldWhatEachPlatformAllowsAndStayInTheFolder) {
  // With '/' as the separator, '/' and tab become '_'; with '\\', backslash and ?:"<>|* do too.
  // The number is padded to the digits of the count, so 4 gives 01 and 120 gives 005, and an empty
  // title falls back to the base name passed in.
  const struct {
    int number;
    std::size_t count;
    std::string title;
    char separator;
    std::string name;
  } cases[] = {
      {1, 4, "One/Two", '/', "01 One_Two.mp3"},
      {2, 4, "Why?: \"x\" <y>|z*", '/', "02 Why?: \"x\" <y>|z*.mp3"},
      {2, 4, "Why?: \"x\" <y>|z*", '\\', "02 Why__ _x_ _y__z_.mp3"},
      {3, 4, "a\\b", '\\', "03 a_b.mp3"},
      {4, 4, "..", '/', "04 ...mp3"},
      {4, 4, "end. ", '\\', "04 end. .mp3"},
      {5, 120, "晴天", '/', "005 晴天.mp3"},
      {1, 2, "", '/', "01 live.mp3"},
      {1, 2, "tab\there", '/', "01 tab_here.mp3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trackFileName(c.number, c.count, c.title, "live", c.separator), c.name) << c.title;
  }
  // A long title is cut on a character's boundary.
  std::string longTitle;
  // A hundred 晴 make a 300-byte title, past the 200 bytes the name may spend on it.
  for (int i = 0; i < 100; ++i) longTitle += "晴";
  const std::string name = trackFileName(1, 2, longTitle, "live", '/');
  EXPECT_LE(name.size(), 3 + 200 + 4u);
  // Leaving aside the 3 bytes of "01 " and the 4 of ".mp3", the title part must be a whole number
  // of 3-byte characters, so no character is split.
  EXPECT_EQ((name.size() - 3 - 4) % 3, 0u);
}

}  // namespace
}  // namespace velkaro
