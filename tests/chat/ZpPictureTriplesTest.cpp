// Walking the picture list three lines at a time.
#include <gtest/gtest.h>

#include "chat/ZpPictureTriples.h"

namespace {

TEST(ZpPictureTriplesTest, BadPositionsAndShortTailsAreSkipped) {
  const TzpPictureList list = {"1",  "a.png", "/p/a.png",  // kept
                               "x",  "b.png", "/p/b.png",  // not a number
                               "-2", "c.png", "/p/c.png",  // negative
                               "3 ", "d.png", "/p/d.png",  // not only a number
                               "+4", "e.png", "/p/e.png",  // kept
                               "5",  "f.png"};             // fewer than two lines follow
  const std::vector<TzpPictureTriple> t = PictureTriples(list);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].position, 1);
  EXPECT_EQ(t[0].transferName, "a.png");
  EXPECT_EQ(t[0].sourcePath, "/p/a.png");
  EXPECT_EQ(t[1].position, 4);
  EXPECT_EQ(t[1].sourcePath, "/p/e.png");
  EXPECT_TRUE(PictureTriples({}).empty());
}

}  // namespace
