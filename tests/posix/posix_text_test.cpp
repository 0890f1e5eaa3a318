/*
 * Checks that gbkToUtf8 converts mixed, plain and empty text, and gives a result that tests false
 * for bytes it cannot convert or cut short.
 */
#include "platform/posix/posix_text.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

TEST(GbkText, BecomesUtf8AndWhatIsNotGbkIsRefused) {
  EXPECT_EQ(gbkToUtf8("\xC7\xE7\xCC\xEC Sunny"), "晴天 Sunny");
  EXPECT_EQ(gbkToUtf8("TITLE \"x\""), "TITLE \"x\"");
  EXPECT_EQ(gbkToUtf8(""), "");
  EXPECT_FALSE(gbkToUtf8("\xFF\xFF"));
  EXPECT_FALSE(gbkToUtf8("cut \xC7")) << "a character cut off at the end";
}

}  // namespace
}  // namespace velkaro
