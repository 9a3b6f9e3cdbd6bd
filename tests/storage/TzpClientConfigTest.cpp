/*
 * Tests of the client configuration, which is built from a program folder holding templates and
 * from a documents folder. Construction creates the root and all-users folders. It copies the ini
 * and both databases from the templates when they are missing, and replaces the ini when its
 * version differs from the template's. It then reads server and port. SaveSettings writes them
 * back. User folders come from the login code of the attached globals and are created when first
 * asked for. Every failure throws a runtime_error with its own text.
 */
#include "storage/TzpClientConfig.h"

#include <fstream>

#include "ZpStorageFixture.h"
#include "foundation/ZpCommon.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientLog.h"

namespace {

class TzpClientConfigTest : public ZpStorageTest {
 protected:
  // The ini and both databases live in the all-users folder.
  std::string Ini() const { return AllUsers() + "ClientConfig.ini"; }
  std::string Data() const { return AllUsers() + "ClientData.db"; }
  std::string Log() const { return AllUsers() + "ClientLog.db"; }

  // A start with every file installed, then a user's own server setting and one row in each
  // database, as a program that has been in use leaves them.
  void UsedInstallation() {
    TzpClientConfig first(programDir, documentsDir);
    first.server = "10.1.2.3";
    // The saved server, the tbMsg row and the socket-error row are what the later tests expect to
    // find, or find replaced.
    ASSERT_TRUE(first.SaveSettings());
    Exec(Data(), "INSERT INTO tbMsg (msgID, ownerID, msgType, relatedID) VALUES ('m1', 'me', 0, 'peer')");
    TzpClientLog log(Log());
    log.WriteSocketError(10054, "reset");
  }
};

TEST_F(TzpClientConfigTest, FirstStartCreatesFoldersAndFilesFromTemplates) {
  ASSERT_FALSE(fs::exists(documentsDir));
  TzpClientConfig cfg(programDir, documentsDir);
  EXPECT_EQ(cfg.ProgramDir(), programDir);
  EXPECT_EQ(cfg.RootDir(), documentsDir + "/Marten Files/");
  EXPECT_EQ(cfg.AllUsersDir(), AllUsers());
  for (const std::string& f : {Ini(), Data(), Log()}) EXPECT_TRUE(fs::is_regular_file(f)) << f;
  EXPECT_EQ(cfg.GetDataFile(), Data());
  EXPECT_EQ(cfg.GetLogFile(), Log());
  EXPECT_EQ(cfg.server, "127.0.0.1");
  EXPECT_EQ(cfg.port, 8686);
  EXPECT_EQ(cfg.version, ReadIniText("Params", "Version", programDir + "ClientConfig.ini"));
  EXPECT_FALSE(cfg.version.empty());
  EXPECT_EQ(cfg.GetMsgSoundFile(), programDir + "sound/msg.wav");
  EXPECT_EQ(cfg.GetOnlineSoundFile(), programDir + "sound/online.wav");
  EXPECT_EQ(cfg.GetSystemSoundFile(), programDir + "sound/system.wav");
}

TEST_F(TzpClientConfigTest, SameVersionCopiesNothing) {
  // The saved server and both rows survive, so a matching version copies nothing over them.
  UsedInstallation();
  TzpClientConfig again(programDir, documentsDir);
  EXPECT_EQ(again.server, "10.1.2.3");
  EXPECT_EQ(QueryInt(Data(), "SELECT count(*) FROM tbMsg"), 1);
  EXPECT_EQ(QueryInt(Log(), "SELECT count(*) FROM tbSocketError"), 1);
}

TEST_F(TzpClientConfigTest, NewVersionRefreshesConfigurationAndKeepsBothDatabases) {
  UsedInstallation();
  // A differing version replaces the ini from the template, so the server returns to its default,
  // while both databases keep their rows.
  ASSERT_TRUE(WriteIniText("Params", "Version", "0.0.0-old", Ini()));
  TzpClientConfig upgraded(programDir, documentsDir);
  EXPECT_EQ(upgraded.version, ReadIniText("Params", "Version", programDir + "ClientConfig.ini"));
  EXPECT_EQ(upgraded.server, "127.0.0.1");
  EXPECT_EQ(QueryInt(Data(), "SELECT count(*) FROM tbMsg"), 1);
  EXPECT_EQ(QueryInt(Log(), "SELECT count(*) FROM tbSocketError"), 1);
}

TEST_F(TzpClientConfigTest, DeletedLogDatabaseAloneIsRecreated) {
  UsedInstallation();
  // The database is removed with its -wal and -shm side files. Only the log is recreated empty,
  // and the ini and data file are kept.
  fs::remove(Log());
  fs::remove(Log() + "-wal");
  fs::remove(Log() + "-shm");
  TzpClientConfig again(programDir, documentsDir);
  EXPECT_TRUE(fs::is_regular_file(Log()));
  EXPECT_EQ(QueryInt(Log(), "SELECT count(*) FROM tbSocketError"), 0);
  EXPECT_EQ(again.server, "10.1.2.3");
  EXPECT_EQ(QueryInt(Data(), "SELECT count(*) FROM tbMsg"), 1);
}

// A database file deleted while its write-ahead log stayed behind: the stale log must not be
// replayed into the fresh copy.
TEST_F(TzpClientConfigTest, OrphanedWalOfDeletedDatabaseIsDiscarded) {
  { TzpClientConfig first(programDir, documentsDir); }
  {
    TzpSqliteDb db(Data());
    // Automatic checkpoints are turned off, so the inserted row stays in the -wal file; the copy
    // below holds it while the database is still open.
    db.Exec("PRAGMA wal_autocheckpoint=0");
    db.Exec("INSERT INTO tbMsg (msgID, ownerID) VALUES ('stale', 'me')");
    fs::copy_file(Data() + "-wal", tmp.Path() + "saved-wal");
  }
  fs::remove(Data());
  // The main file is gone and the stale -wal is back in its place.
  fs::copy_file(tmp.Path() + "saved-wal", Data() + "-wal", fs::copy_options::overwrite_existing);
  TzpClientConfig again(programDir, documentsDir);
  // A count of 0 shows that the row in the stale -wal never reached the fresh copy.
  EXPECT_EQ(QueryInt(Data(), "SELECT count(*) FROM tbMsg"), 0);
}

TEST_F(TzpClientConfigTest, PortThatIsNotANumberGivesDefault) {
  struct Case {
    const char* text;
    int32_t port;
  };
  // Only a fully numeric text is used as the port; "12ab" falls back to 8686 like "abc" and "".
  for (const Case& c : {Case{"abc", 8686}, Case{"", 8686}, Case{"12ab", 8686}, Case{"9100", 9100}}) {
    { TzpClientConfig first(programDir, documentsDir); }
    ASSERT_TRUE(WriteIniText("Params", "Port", c.text, Ini()));
    TzpClientConfig cfg(programDir, documentsDir);
    EXPECT_EQ(cfg.port, c.port) << "Port=" << c.text;
  }
}

TEST_F(TzpClientConfigTest, SaveSettingsIsReadBackAtNextStart) {
  {
    TzpClientConfig cfg(programDir, documentsDir);
    cfg.server = "im.example.test";
    cfg.port = 9999;
    ASSERT_TRUE(cfg.SaveSettings());
  }
  TzpClientConfig cfg(programDir, documentsDir);
  EXPECT_EQ(cfg.server, "im.example.test");
  EXPECT_EQ(cfg.port, 9999);
}

TEST_F(TzpClientConfigTest, UserFoldersOnlyAfterLogin) {
  TzpClientConfig cfg(programDir, documentsDir);
  // The user folder is empty both without globals and with an empty login code.
  EXPECT_EQ(cfg.GetUserDir(), "");  // no session globals yet
  TzpGlobalVars globals;
  cfg.AttachGlobals(&globals);
  EXPECT_EQ(cfg.GetUserDir(), "");  // no login code yet
  EXPECT_EQ(cfg.GetFileRecvDir(), "");
  EXPECT_EQ(cfg.GetImageDir(), "");
  std::vector<std::string> entries;
  for (auto& e : fs::directory_iterator(cfg.RootDir())) entries.push_back(e.path().filename().string());
  // Nothing but the all-users folder is created under the root until a login code exists.
  EXPECT_EQ(entries, std::vector<std::string>{"All Users"});

  globals.SetLoginCode("张三");
  // Once a login code is set, the getters return folders named after it and create them on the
  // call.
  EXPECT_EQ(cfg.GetUserDir(), cfg.RootDir() + "张三/");
  EXPECT_EQ(cfg.GetFileRecvDir(), cfg.RootDir() + "张三/FileRecv/");
  EXPECT_EQ(cfg.GetImageDir(), cfg.RootDir() + "张三/Image/");
  EXPECT_TRUE(fs::is_directory(cfg.RootDir() + "张三/FileRecv"));
  EXPECT_TRUE(fs::is_directory(cfg.RootDir() + "张三/Image"));
}

// The client's folders are the user's alone (0700), also when they existed before with wider
// rights; its files are the user's alone (0600). The documents folder is the user's business.
TEST_F(TzpClientConfigTest, FoldersAndFilesAreTheUsersAlone) {
  fs::create_directories(documentsDir + "/Marten Files");
  // The root already exists with all rights and must still end up owner-only. The documents
  // folder, set to owner plus group read/exec, must keep that mode.
  fs::permissions(documentsDir + "/Marten Files", fs::perms::all, fs::perm_options::replace);
  fs::permissions(documentsDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  TzpClientConfig cfg(programDir, documentsDir);
  TzpGlobalVars globals;
  globals.SetLoginCode("alice");
  cfg.AttachGlobals(&globals);
  // Only the permission bits are compared, masked with perms::all.
  const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
  for (const std::string& dir :
       {cfg.RootDir(), cfg.AllUsersDir(), cfg.GetUserDir(), cfg.GetFileRecvDir(), cfg.GetImageDir()})
    EXPECT_EQ(mode(dir), fs::perms::owner_all) << dir;
  for (const std::string& file : {Ini(), Data(), Log()})
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
  EXPECT_EQ(mode(documentsDir), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Each failure carries its own text; a login code never names a folder outside the root.
TEST_F(TzpClientConfigTest, FailuresThrowTheirTexts) {
  // Returns what() of a thrown runtime_error, or "no exception" when nothing is thrown.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  std::ofstream(tmp.Path() + "plainfile") << "x";
  // An empty documents path, or one below a plain file, fails with the same text.
  EXPECT_EQ(message([&] { TzpClientConfig c(programDir, ""); }), "无法获取我的文档目录");
  EXPECT_EQ(message([&] { TzpClientConfig c(programDir, tmp.Path() + "plainfile/docs"); }),
            "无法获取我的文档目录");

  fs::create_directories(tmp.Path() + "d1");
  // A plain file where the root folder should be stops its creation.
  std::ofstream(tmp.Path() + "d1/Marten Files") << "x";
  EXPECT_EQ(message([&] { TzpClientConfig c(programDir, tmp.Path() + "d1"); }), "无法创建个人根目录");

  fs::create_directories(tmp.Path() + "d2/Marten Files");
  // A plain file in place of the all-users folder fails in the same way.
  std::ofstream(tmp.Path() + "d2/Marten Files/All Users") << "x";
  EXPECT_EQ(message([&] { TzpClientConfig c(programDir, tmp.Path() + "d2"); }), "无法创建所有用户目录");

  const std::string bare = tmp.Path() + "bare/";
  fs::create_directories(bare);
  // The copies fail in the order ini, data, log; supplying each template moves the failure on to
  // the next.
  EXPECT_EQ(message([&] { TzpClientConfig c(bare, tmp.Path() + "d3"); }), "无法复制配置文件");
  fs::copy_file(programDir + "ClientConfig.ini", bare + "ClientConfig.ini");
  EXPECT_EQ(message([&] { TzpClientConfig c(bare, tmp.Path() + "d3"); }), "无法复制客户端数据文件");
  fs::copy_file(programDir + "ClientData.db", bare + "ClientData.db");
  EXPECT_EQ(message([&] { TzpClientConfig c(bare, tmp.Path() + "d3"); }), "无法复制客户端日志文件");

  TzpClientConfig cfg(programDir, documentsDir);
  TzpGlobalVars globals;
  cfg.AttachGlobals(&globals);
  // Codes that are ".", ".." or climb out with "../" are rejected before any folder is made.
  for (const char* code : {"..", "a/../../x", "."}) {
    globals.SetLoginCode(code);
    EXPECT_EQ(message([&] { cfg.GetUserDir(); }), "无法创建当前用户根目录") << code;
  }
  globals.SetLoginCode("u1");
  fs::create_directories(cfg.RootDir() + "u1");
  // Plain files with the names of the two subfolders make both getters throw.
  std::ofstream(cfg.RootDir() + "u1/FileRecv") << "x";
  std::ofstream(cfg.RootDir() + "u1/Image") << "x";
  EXPECT_EQ(message([&] { cfg.GetFileRecvDir(); }), "无法创建当前用户文件目录");
  EXPECT_EQ(message([&] { cfg.GetImageDir(); }), "无法创建当前用户图片目录");
}

}  // namespace
