// Login history: order, the one row per login code, and remembered passwords kept in the secret
// store instead of the table.
#include "ZpClientDataFixture.h"

namespace {

using TzpLoginHistoryTest = ZpClientDataTest;

TzpLoginHistory Record(const std::string& code, const std::string& pwd, bool save, bool autoLogin = false,
                       int32_t status = 1) {
  return TzpLoginHistory{code, pwd, status, save, autoLogin};
}

TEST_F(TzpLoginHistoryTest, NewestFirstOneRowPerLoginCode) {
  TzpLoginHistoryVector none;
  EXPECT_FALSE(data->LoadLoginHistory(none));
  EXPECT_TRUE(none.empty());

  data->SaveLoginHistory(Record("alice", "", false, false, 3));
  data->SaveLoginHistory(Record("bob", "", false));
  data->SaveLoginHistory(Record("alice", "", false, true, 4));  // again: updated, now newest

  TzpLoginHistoryVector list;
  ASSERT_TRUE(data->LoadLoginHistory(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].loginCode, "alice");
  EXPECT_EQ(list[0].status, 4);
  EXPECT_TRUE(list[0].autoLogin);
  EXPECT_EQ(list[1].loginCode, "bob");
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbLoginHistory"), 2);
}

TEST_F(TzpLoginHistoryTest, RememberedPasswordLivesInSecretStoreOnly) {
  EXPECT_EQ(data->SaveLoginHistory(Record("alice", "s3cret", true)), TzpPasswordMemo::Remembered);
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbLoginHistory WHERE loginPwd <> ''"), 0);
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbLoginHistory WHERE loginPwd = ''"), 1);

  Reopen();
  TzpLoginHistoryVector list;
  ASSERT_TRUE(data->LoadLoginHistory(list));
  EXPECT_EQ(list[0].loginPwd, "s3cret");
  EXPECT_TRUE(list[0].savePwd);

  // Unchecking "remember" forgets the secret.
  EXPECT_EQ(data->SaveLoginHistory(Record("alice", "", false)), TzpPasswordMemo::NotAsked);
  EXPECT_EQ(secrets.Count(), 0u);
  list.clear();
  data->LoadLoginHistory(list);
  EXPECT_EQ(list[0].loginPwd, "");
}

TEST_F(TzpLoginHistoryTest, NoSecretServiceReportsNotRemembered) {
  secrets.SetAvailable(false);
  EXPECT_EQ(data->SaveLoginHistory(Record("alice", "pw", true)), TzpPasswordMemo::NotRemembered);
  TzpLoginHistoryVector list;
  ASSERT_TRUE(data->LoadLoginHistory(list));  // the login itself is still remembered
  EXPECT_EQ(list[0].loginPwd, "");
  EXPECT_EQ(data->UpdateSavedPassword("alice", "new"), TzpPasswordMemo::NotRemembered);
}

TEST_F(TzpLoginHistoryTest, UpdateSavedPasswordOnlyWhereThePasswordIsRemembered) {
  EXPECT_EQ(data->UpdateSavedPassword("nobody", "pw"), TzpPasswordMemo::NotAsked);
  EXPECT_EQ(secrets.Count(), 0u);

  // A login without "remember" followed by a password change keeps no password.
  data->SaveLoginHistory(Record("alice", "", false));
  EXPECT_EQ(data->UpdateSavedPassword("alice", "changed"), TzpPasswordMemo::NotAsked);
  EXPECT_EQ(secrets.Count(), 0u);
  TzpLoginHistoryVector list;
  data->LoadLoginHistory(list);
  EXPECT_EQ(list[0].loginPwd, "");

  // With "remember" the new password replaces the old one.
  data->SaveLoginHistory(Record("alice", "old", true));
  EXPECT_EQ(data->UpdateSavedPassword("alice", "changed"), TzpPasswordMemo::Remembered);
  list.clear();
  data->LoadLoginHistory(list);
  EXPECT_EQ(list[0].loginPwd, "changed");
}

}  // namespace
