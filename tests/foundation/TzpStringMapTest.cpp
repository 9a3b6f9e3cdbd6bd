/*
 * Checks TzpStringMap's two lookup rules and its loading from a packet. SetValue and GetValue
 * ignore case, while Find and Item compare keys as given; Find matches only the lower-case form of
 * a key set through SetValue. GetValue adds no entry. LoadFromPacket reads a count and then that
 * many key and value texts, adding them to what the map already holds.
 */
#include "foundation/TzpStringMap.h"

#include <gtest/gtest.h>

#include "foundation/TzpNetPacketAllocator.h"

TEST(TzpStringMap, CaseRulesOfTheTwoFamilies) {
  TzpStringMap m;
  m.SetValue("UserID", "u1");
  EXPECT_EQ(m.GetValue("USERID"), "u1");
  EXPECT_EQ(m.GetValue("userid"), "u1");
  std::string v = "unchanged";
  EXPECT_FALSE(m.Find("UserID", v));
  EXPECT_EQ(v, "unchanged");
  EXPECT_TRUE(m.Find("userid", v));
  EXPECT_EQ(v, "u1");
  m.Item("Upper") = "x";
  EXPECT_EQ(m.GetValue("Upper"), "");
  EXPECT_EQ(m.Item("Upper"), "x");
  EXPECT_EQ(m.GetValue("never"), "");
  EXPECT_EQ(m.Count(), 2u);  // GetValue created nothing
}

TEST(TzpStringMap, LoadFromPacket) {
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  auto load = [&](TzpStringMap& m, uint32_t count, std::vector<std::pair<std::string, std::string>> pairs) {
    TzpNetPacket* p = alloc.Get();
    p->BeginWrite().WriteUInt32(count);
    for (auto& [k, v] : pairs) p->WriteText(k).WriteText(v);
    p->Finish();
    p->ParseHeader();
    m.LoadFromPacket(*p);
    p->Release();
  };
  TzpStringMap m;
  m.SetValue("keep", "1");
  // Loading adds to the map rather than replacing it, so "keep" survives.
  load(m, 3, {{"Company", "甲"}, {"A", "1"}, {"a", "2"}});
  EXPECT_EQ(m.GetValue("company"), "甲");
  EXPECT_EQ(m.GetValue("A"), "2");  // later equal key wins
  EXPECT_EQ(m.GetValue("keep"), "1");
  size_t before = m.Count();
  load(m, 0, {});
  EXPECT_EQ(m.Count(), before);
  std::string v = "x";
  EXPECT_FALSE(m.Find("", v));
  load(m, 0xFFFFFFFFu, {{"b", "2"}});  // count beyond the pairs: the rest read as ("", "")
  EXPECT_EQ(m.GetValue("b"), "2");
  EXPECT_TRUE(m.Find("", v));
  EXPECT_EQ(v, "");
}
