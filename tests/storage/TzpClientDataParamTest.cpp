// Per-user parameters: the cache rules and every typed default.
#include <fstream>

#include "ZpClientDataFixture.h"

namespace {

using TzpParamTest = ZpClientDataTest;

TEST_F(TzpParamTest, CacheRules) {
  // A parameter with no row reads as the empty string.
  EXPECT_EQ(data->GetParam("never"), "");

  // A row written by another program is read, but not cached.
  Exec(DataFile(), "INSERT INTO tbParam (userID, param, value) VALUES ('me', 'outside', 'v1')");
  // A row added by another program is found, and the second read sees the outside update, so reads
  // of unset keys are not cached.
  EXPECT_EQ(data->GetParam("outside"), "v1");
  Exec(DataFile(), "UPDATE tbParam SET value = 'v2' WHERE param = 'outside'");
  EXPECT_EQ(data->GetParam("outside"), "v2");

  // SetParam writes through and caches: a later outside change is not seen.
  data->SetParam("mine", "a");
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbParam WHERE param = 'mine' AND value = 'a'"), 1);
  Exec(DataFile(), "UPDATE tbParam SET value = 'changed' WHERE param = 'mine'");
  // After SetParam the cached "a" wins over the outside change to "changed".
  EXPECT_EQ(data->GetParam("mine"), "a");

  // Setting the cached value again does not touch the table.
  data->SetParam("mine", "a");
  // "changed" is still in the table, so setting the cached value again wrote nothing.
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbParam WHERE param = 'mine' AND value = 'changed'"),
            1);

  // A new value updates the one row; the cache key is exact.
  data->SetParam("mine", "b");
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbParam WHERE param = 'mine'"), 1);
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbParam WHERE param = 'mine' AND value = 'b'"), 1);
  // "MINE" finds nothing: keys are compared with case.
  EXPECT_EQ(data->GetParam("MINE"), "");

  // Parameters belong to a user.
  Reopen();
  // After a reopen the cache is gone, and user "other" sees none of me's rows.
  globals.SetUserID("other");
  EXPECT_EQ(data->GetParam("mine"), "");
}

TEST_F(TzpParamTest, TypedDefaultsAndRoundTrips) {
  struct BoolCase {
    TzpBoolParam p;
    bool def;
  };
  for (const BoolCase& c :
       {BoolCase{zpParam::kContactShowOffline, true}, BoolCase{zpParam::kCompanyShowOffline, true},
        BoolCase{zpParam::kOpenSound, true}, BoolCase{zpParam::kClearFiles, false},
        BoolCase{zpParam::kAutoClearFiles, false}, BoolCase{zpParam::kRemindHotKey, true},
        BoolCase{zpParam::kHideOnScreen, true}, BoolCase{zpParam::kMouseIdle, false},
        BoolCase{zpParam::kMouseIdleAutoLock, false}}) {
    // Each flag reads its default, is set to the opposite, is stored as "0" or "1", and still
    // holds after a reopen.
    EXPECT_EQ(data->Get(c.p), c.def) << c.p.name;
    data->Set(c.p, !c.def);
    EXPECT_EQ(data->GetParam(c.p.name), c.def ? "0" : "1") << c.p.name;
    Reopen();
    EXPECT_EQ(data->Get(c.p), !c.def) << c.p.name;
  }
  struct IntCase {
    TzpIntParam p;
    int32_t def;
  };
  for (const IntCase& c : {IntCase{zpParam::kCompanySortType, 0}, IntCase{zpParam::kTeamSortType, 0},
                           IntCase{zpParam::kContactSortType, 0}, IntCase{zpParam::kMsgShowType, 0},
                           IntCase{zpParam::kTeamMsgShowType, 0}, IntCase{zpParam::kMaxLastCount, 50},
                           IntCase{zpParam::kClearFileMax, 1024}, IntCase{zpParam::kClearFileMin, 200},
                           IntCase{zpParam::kSendMsgMean, 0}, IntCase{zpParam::kLoginStatus, 1},
                           IntCase{zpParam::kMouseIdleMinutes, 5}, IntCase{zpParam::kMouseIdleStatus, 3}}) {
    EXPECT_EQ(data->Get(c.p), c.def) << c.p.name;
    // The value is stored as decimal text: maxLastCount, for example, becomes "57".
    data->Set(c.p, c.def + 7);
    EXPECT_EQ(data->GetParam(c.p.name), std::to_string(c.def + 7)) << c.p.name;
    Reopen();
    EXPECT_EQ(data->Get(c.p), c.def + 7) << c.p.name;
  }
  // The hot keys default to single letters.
  EXPECT_EQ(data->Get(zpParam::kMsgHotKey), 'M');
  EXPECT_EQ(data->Get(zpParam::kScreenHotKey), 'C');
}

TEST_F(TzpParamTest, UnparsableTextGivesDefault) {
  data->SetParam("maxLastCount", "many");
  data->SetParam("openSound", "maybe");
  data->SetParam("clearFiles", "2");
  // "many" is not a number, so the default of 50 is used; "maybe" gives openSound's default of
  // true.
  EXPECT_EQ(data->Get(zpParam::kMaxLastCount), 50);
  EXPECT_TRUE(data->Get(zpParam::kOpenSound));
  // clearFiles defaults to false, but "2" parses as non-zero and so reads as true.
  EXPECT_TRUE(data->Get(zpParam::kClearFiles));  // any non-zero number is true
}

TEST_F(TzpParamTest, HotKeysAreOneLetter) {
  data->SetParam("msgHotKey", "");
  // An empty value falls back to 'M'.
  EXPECT_EQ(data->Get(zpParam::kMsgHotKey), 'M');
  data->Set(zpParam::kMsgHotKey, 'K');
  EXPECT_EQ(data->GetParam("msgHotKey"), "K");
  EXPECT_EQ(data->Get(zpParam::kMsgHotKey), 'K');
  data->SetParam("screenHotKey", "Xyz");
  // Only the first character counts: "Xyz" gives 'X'.
  EXPECT_EQ(data->Get(zpParam::kScreenHotKey), 'X');
}

TEST_F(TzpParamTest, SoundFilesFallBackToTheProgramSounds) {
  // With nothing set, each sound is the program's own file from the config.
  EXPECT_EQ(data->Get(TzpSoundParam::Online), config.GetOnlineSoundFile());
  EXPECT_EQ(data->Get(TzpSoundParam::System), config.GetSystemSoundFile());
  EXPECT_EQ(data->Get(TzpSoundParam::Msg), config.GetMsgSoundFile());

  const std::string mine = tmp.Path() + "ding.wav";
  std::ofstream(mine) << "RIFF";
  data->Set(TzpSoundParam::Online, mine);
  EXPECT_EQ(data->GetParam("onlineSoundFile"), mine);
  EXPECT_EQ(data->Get(TzpSoundParam::Online), mine);
  fs::remove(mine);
  // Once the chosen file is gone, the stored path is passed over and the program's sound is used
  // again.
  EXPECT_EQ(data->Get(TzpSoundParam::Online), config.GetOnlineSoundFile());
}

}  // namespace
