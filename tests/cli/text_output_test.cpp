/*
 * Table-driven tests for three text helpers: jsonString, terminalLine and shownName. Each test
 * loops over input and expected pairs with EXPECT_EQ, so a failing case names its input and the
 * remaining cases still run.
 */
#include "cli/text_output.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

TEST(JsonString, EscapesWhatJsonForbidsAndReplacesBytesThatAreNotUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  // Each byte of an invalid UTF-8 sequence becomes its own U+FFFD, so the three-byte surrogate
  // gives three replacements, while valid multibyte text passes through unescaped.
  for (const Case& c : {
           Case{"plain.mp3", R"("plain.mp3")"},
           Case{"歌 \"引号\" 'x'.mp3", R"("歌 \"引号\" 'x'.mp3")"},
           Case{"a\\b/c", R"("a\\b/c")"},
           Case{"\n\r\t\b\f", R"("\n\r\t\b\f")"},
           Case{std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
           Case{"c1\xc2\x9b" "2J\xc2\x85", R"("c1\u009b2J\u0085")"},  // C1 controls, CSI among them
           Case{std::string("a\0b", 3), R"("a\u0000b")"},
           Case{"🎵.mp3", "\"🎵.mp3\""},
           // Latin-1 and GBK names copied from other systems are not UTF-8.
           Case{"caf\xe9.mp3", R"("caf\ufffd.mp3")"},
           Case{"\xb8\xe8.mp3", R"("\ufffd\ufffd.mp3")"},
           Case{"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
           Case{"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
           Case{"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
           Case{"\xe6\xad", R"("\ufffd\ufffd")"},                      // cut short at the end
           Case{"\xe6\xad"
                "a",
                R"("\ufffd\ufffda")"},  // cut short before ASCII
           Case{"\xf0\x9f\x8e\xb5", "\"🎵\""},
       }) {
    EXPECT_EQ(jsonString(c.text), c.json) << c.text;
  }
}

TEST(TerminalLine, FitsTheColumnsCountingCjkAsTwoCells) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string shown;
  };
  // Columns are terminal cells: a CJK character takes two and the ellipsis one. At 11, five CJK
  // characters (10 cells) plus "…" fit; at 10, only four. With "a剪b" at 3, the ellipsis takes the
  // place of "b". Controls and non-UTF-8 bytes show as "?".
  for (const Case& c : {
           Case{"abc", 3, "abc"},
           Case{"abcd", 3, "ab…"},
           Case{"剪辑后的文件", 12, "剪辑后的文件"},
           Case{"剪辑后的文件", 11, "剪辑后的文…"},
           Case{"剪辑后的文件", 10, "剪辑后的…"},
           Case{"a剪b", 3, "a…"},
           Case{"line\nbreak\r", 20, "line?break?"},
           Case{"caf\xe9", 10, "caf?"},
           Case{"abc", 1, "…"},
           Case{"abc", 0, ""},
       }) {
    EXPECT_EQ(terminalLine(c.text, c.columns), c.shown) << c.text << " in " << c.columns;
  }
}

TEST(ShownName, KeepsControlsAndBrokenBytesAwayFromTheTerminal) {
  struct Case {
    std::string name;
    std::string shown;
  };
  for (const Case& c : {
           Case{"歌 1.mp3", "歌 1.mp3"},
           Case{"a\nb.mp3", "a\\nb.mp3"},
           Case{"red\x1b[31m.mp3", "red\\x1b[31m.mp3"},
           Case{"tab\there\r", "tab\\there\\r"},
           Case{"c1\xc2\x9b" "2J", "c1\\u009b2J"},  // CSI as a C1 control
           Case{"raw\x9b" "2J", "raw\\x9b2J"},       // and as a lone byte
           Case{"del\x7f", "del\\x7f"},
           Case{"back\\slash", "back\\slash"},
       }) {
    EXPECT_EQ(shownName(c.name), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace velkaro
