/*
 * Tests the session settings store. Values are kept as text under case-insensitive keys, and typed
 * getters parse them or fall back to defaults. A load from a reply packet updates known server
 * settings and ignores unknown, credential and identity keys. The fixture builds that reply by
 * hand with a pair count and key/value texts. It then finishes the packet and parses its header,
 * so LoadFromPacket reads it as a received packet.
 */
#include "ports/TzpGlobalVars.h"

#include <gtest/gtest.h>

#include "foundation/TzpNetPacketAllocator.h"
#include "protocol/ZpCommand.h"

namespace {

class TzpGlobalVarsTest : public ::testing::Test {
 protected:
  // Loads a reply to 151 holding the pairs.
  void Load(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Finish and ParseHeader make the written packet readable as received; Release hands it back
    // to the allocator after the load.
    TzpNetPacket* p = alloc.Get();
    p->SetCommand(Code(ZpCommand::cmdSessionGlobals));
    p->BeginWrite().WriteUInt32(static_cast<uint32_t>(pairs.size()));
    for (const auto& [k, v] : pairs) p->WriteText(k).WriteText(v);
    p->Finish();
    p->ParseHeader();
    globals.LoadFromPacket(*p);
    p->Release();
  }

  TzpLockMgr locks;
  TzpNetPacketAllocator alloc{&locks};
  TzpGlobalVars globals;
};

// Getters return defaults without storing anything, as the final Count of 0 shows.
TEST_F(TzpGlobalVarsTest, DefaultsBeforeAnythingIsKnown) {
  EXPECT_FALSE(globals.Loaded());
  EXPECT_EQ(globals.GetUserStatus(), 0);
  EXPECT_EQ(globals.GetHeadIndex(), 1);
  EXPECT_EQ(globals.GetFilePort(), 8687);
  EXPECT_EQ(globals.GetUdpPort(), 8688);
  EXPECT_FALSE(globals.GetIsAdmin());
  EXPECT_EQ(globals.GetLoginCode(), "");
  EXPECT_EQ(globals.GetCompany(), "");
  EXPECT_EQ(globals.Count(), 0u);  // reading created nothing
}

// Keys match without regard to case ("udpport" sets the UDP port), and an unknown key such as
// Extra is not kept.
TEST_F(TzpGlobalVarsTest, ReplyTo151) {
  Load(
      {{"COMPANY", "云雀科技"}, {"IsAdmin", "1"}, {"FilePort", "9001"}, {"udpport", "9002"}, {"Extra", "x"}});
  EXPECT_TRUE(globals.Loaded());
  EXPECT_EQ(globals.GetCompany(), "云雀科技");
  EXPECT_TRUE(globals.GetIsAdmin());
  EXPECT_EQ(globals.GetFilePort(), 9001);
  EXPECT_EQ(globals.GetUdpPort(), 9002);
  EXPECT_EQ(globals.GetValue("extra"), "");  // not a setting of the server's

  // A second reply overwrites equal keys and keeps the others.
  Load({{"company", "新公司"}, {"FilePort", "not a port"}});
  EXPECT_TRUE(globals.Loaded());
  EXPECT_EQ(globals.GetCompany(), "新公司");
  EXPECT_EQ(globals.GetFilePort(), 8687);
  EXPECT_EQ(globals.GetUdpPort(), 9002);
  EXPECT_TRUE(globals.GetIsAdmin());
}

// Login, password, user ID, status and name in a reply are ignored in any letter case, while
// Company from the same reply is still applied.
TEST_F(TzpGlobalVarsTest, ReplyTo151NeverSetsTheCredentialsOrIdentity) {
  globals.SetLoginCode("alice");
  globals.SetPassword("pw");
  globals.SetUserID("u-1");
  globals.SetUserStatus(2);
  Load({{"LoginCode", "mallory"},
        {"password", "x"},
        {"USERID", "u-9"},
        {"UserStatus", "7"},
        {"UserName", "Mallory"},
        {"Company", "云雀科技"}});
  EXPECT_EQ(globals.GetLoginCode(), "alice");
  EXPECT_EQ(globals.GetPassword(), "pw");
  EXPECT_EQ(globals.GetUserID(), "u-1");
  EXPECT_EQ(globals.GetUserStatus(), 2);
  EXPECT_EQ(globals.GetUserName(), "");
  EXPECT_EQ(globals.GetCompany(), "云雀科技");
}

TEST_F(TzpGlobalVarsTest, IsAdminConversions) {
  struct Case {
    const char* text;
    bool admin;
  };
  // Only "True" and "-1" count as admin among these; "yes", "false", "0" and empty text do not.
  for (const Case& c : {Case{"True", true}, Case{"false", false}, Case{"-1", true}, Case{"0", false},
                        Case{"yes", false}, Case{"", false}}) {
    globals.SetValue("IsAdmin", c.text);
    EXPECT_EQ(globals.GetIsAdmin(), c.admin) << c.text;
  }
}

// Integer setters store decimal text that GetValue returns under any key case; unparsable text
// reads back as the defaults 0 and 1.
TEST_F(TzpGlobalVarsTest, SettersStoreText) {
  globals.SetLoginCode("alice");
  globals.SetPassword("pw");
  globals.SetUserStatus(4);
  globals.SetHeadIndex(12);
  globals.SetUserID("u-1");
  globals.SetUserName("爱丽丝");
  globals.SetUserSign("sign");
  globals.SetDepartID("d-1");
  globals.SetDepartName("研发部");
  EXPECT_EQ(globals.GetValue("userstatus"), "4");
  EXPECT_EQ(globals.GetValue("HEADINDEX"), "12");
  EXPECT_EQ(globals.GetUserStatus(), 4);
  EXPECT_EQ(globals.GetHeadIndex(), 12);
  EXPECT_EQ(globals.GetLoginCode(), "alice");
  EXPECT_EQ(globals.GetPassword(), "pw");
  EXPECT_EQ(globals.GetUserID(), "u-1");
  EXPECT_EQ(globals.GetUserName(), "爱丽丝");
  EXPECT_EQ(globals.GetUserSign(), "sign");
  EXPECT_EQ(globals.GetDepartID(), "d-1");
  EXPECT_EQ(globals.GetDepartName(), "研发部");
  globals.SetValue("UserStatus", "busy");
  globals.SetValue("HeadIndex", "");
  EXPECT_EQ(globals.GetUserStatus(), 0);
  EXPECT_EQ(globals.GetHeadIndex(), 1);
}

}  // namespace
