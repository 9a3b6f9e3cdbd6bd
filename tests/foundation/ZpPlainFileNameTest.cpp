// Received names reduced to plain file names.
#include <gtest/gtest.h>

#include "foundation/ZpPlainFileName.h"

namespace {

TEST(ZpPlainFileNameTest, NamesCannotLeaveTheirFolder) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"3f2a.png", "3f2a.png"},
      {"Photo.JPG", "Photo.JPG"},
      {"../../evil.png", "evil.png"},
      {"/etc/passwd", "passwd"},
      {"a/../../b.png", "b.png"},
      {"..\\..\\win.ini", "win.ini"},
      {"C:\\pics\\x.gif", "x.gif"},
      {"..", "unnamed"},
      {".", "unnamed"},
      {"", "unnamed"},
      {"dir/", "unnamed"},
      {"/", "unnamed"},
      {".\x01.", "unnamed"},
      {"a\x01\x1F\x7F"
       "b\n.png",
       "ab.png"},
      {"x\xC2\x85y", "xy"},
      {"图片.png", "图片.png"},
      {"..hidden", "..hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(zp::PlainFileName(c.in), c.out) << c.in;
}

TEST(ZpPlainFileNameTest, LongNamesAreCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "图";  // 3 bytes each
  const std::string out = zp::PlainFileName(name);
  // The cut is at 255 bytes without splitting a UTF-8 character: 85 three-byte characters are
  // exactly 255, while a leading ASCII byte leaves room for 84 of them, 253 bytes.
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out, name.substr(0, 255));
  const std::string odd = "a" + name;
  EXPECT_EQ(zp::PlainFileName(odd), odd.substr(0, 253));
}

}  // namespace
