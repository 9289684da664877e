#include "core/text.h"

#include <gtest/gtest.h>

#include "core/utf.h"

namespace fv {
namespace {

TEST(Text, TrimAndCollapse) {
  EXPECT_EQ(trimSpace("  \t a b \r\n"), "a b");
  EXPECT_EQ(trimSpace(""), "");
  EXPECT_EQ(collapseSpaces("  NVIDIA   GeForce\tRTX  4070 "), "NVIDIA GeForce RTX 4070");
  EXPECT_EQ(trimUnicodeSpace("\xc2\xa0\xe3\x80\x80 id \xe2\x80\x83"), "id");
  EXPECT_EQ(trimUnicodeSpace("\xe6\x95\xb8"), "\xe6\x95\xb8") << "a CJK character is not space";
  EXPECT_EQ(toLowerAscii("Intel(R) ÄB"), "intel(r) Äb");
  EXPECT_TRUE(containsFoldAscii("AMD Ryzen 7", "ryzen"));
  EXPECT_TRUE(equalsFoldAscii("NVIDIA ", "nvidia "));
}

TEST(Utf, RoundTripAndRepair) {
  const std::string s = "Fenwaite 芬崖數位 \xf0\x9f\x98\x80";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(s)), s);
  EXPECT_EQ(utf8ToUtf16("\xf0\x9f\x98\x80").size(), 2u) << "a surrogate pair";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("a\xff")), "a\xef\xbf\xbd");
  std::u16string lone = {0xD800, u'x'};
  EXPECT_EQ(utf16ToUtf8(lone), "\xef\xbf\xbdx");
}

}  // namespace
}  // namespace fv
