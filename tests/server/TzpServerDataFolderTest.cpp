// The data folder: the server's alone (folders 0700, files 0600, also where they were looser),
// the space of unfinished uploads held back from new ones, and at start only the stale files the
// server itself made removed.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fstream>
#include <limits>

#include "ZpFileServerTestSupport.h"
#include "ZpProcess.h"

namespace {

using namespace zptest;
namespace fs = std::filesystem;

constexpr char kFileA[] = "e0000000-0000-4000-8000-00000000000a";
constexpr char kFileB[] = "e0000000-0000-4000-8000-00000000000b";

fs::perms Mode(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; }

// Every folder 0700 and every file 0600 in the data folder, the database's journals included.
void ExpectPrivate(const fs::path& data, const std::string& what) {
  EXPECT_EQ(Mode(data), fs::perms::owner_all) << what;
  size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(data)) {
    const fs::perms want =
        e.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(Mode(e.path()), want) << what << ": " << e.path();
    files += e.is_regular_file();
  }
  EXPECT_GE(files, 1u) << what;
}

// Gives the folder and everything in it the modes a umask of 022 would.
void Loosen(const fs::path& data) {
  ::chmod(data.c_str(), 0755);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(data))
    ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
}

class DataFolderTest : public FileServerTest {};

TEST_F(DataFolderTest, TheDataFolderIsTheServersAloneAlsoWhereItWasLooser) {
  struct Case {
    const char* what;
    std::function<fs::path()> prepare;  // returns the data folder to look at
  } cases[] = {
      {"init by the program into a folder that was there",
       [&] {
         const fs::path data = fs::path(dataDir) / "other-data";
         ::mkdir(data.c_str(), 0755);
         ZpProcess init({std::string(ZPROV_BIN_DIR) + "/zprov-server", "--data", data.string(), "init"});
         EXPECT_EQ(init.Wait(), 0) << init.Stderr();
         return data;
       }},
      {"a running server's folder after everything was loosened",
       [&] {
         Party a = Join(alice);
         EXPECT_NO_FATAL_FAILURE(Upload(*a.file, false, bob.userID, alice.userID, kFileA, "a.txt", "bytes"));
         SyncFile(*a.file);
         a = Party{};
         host->Stop();
         Loosen(dataDir);
         StartServer({});
         Party b = Join(bob);  // writes to the store again
         return fs::path(dataDir);
       }},
  };
  for (const Case& k : cases) {
    const fs::path data = k.prepare();
    ExpectPrivate(data, k.what);
    if (data != fs::path(dataDir)) fs::remove_all(data);
  }
}

TEST_F(DataFolderTest, UnfinishedUploadsHoldTheirSpaceOnTheDisk) {
  StartServer([](TzpServerConfig& c) {
    c.maxFileBytes = std::numeric_limits<int64_t>::max() / 4;
    c.userQuotaBytes = std::numeric_limits<int64_t>::max() / 4;
  });
  struct statvfs v {};
  ASSERT_EQ(::statvfs(dataDir.c_str(), &v), 0);
  // Each fits in the free space alone, not both: the first one's file is sparse and takes
  // nothing until its chunks come.
  const int64_t size = int64_t(v.f_bavail) * int64_t(v.f_frsize) / 10 * 6;
  Party a = Join(alice);
  PacketPtr first = BeginUpload(*a.file, false, bob.userID, alice.userID, kFileA, "a.iso", size);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->p->Succeeded()) << first->p->ErrorText();
  PacketPtr second = BeginUpload(*a.file, false, bob.userID, alice.userID, kFileB, "b.iso", size);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->p->Succeeded());
  EXPECT_EQ(second->p->ErrorText(), TzpFileReplies::kDiskFullText);
  // Once the first is given up, its space is free again.
  a.file->SendBody(ZpCommand::cmdOfflineSendCancel, Body([](TzpNetPacket& p) { p.WriteText(kFileA); }));
  second = BeginUpload(*a.file, false, bob.userID, alice.userID, kFileB, "b.iso", size);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->p->Succeeded()) << second->p->ErrorText();
}

TEST_F(DataFolderTest, AtStartOnlyTheServersOwnStaleFilesGo) {
  struct Case {
    const char* what;
    bool serverMadeTheFolder;
    std::vector<std::string> gone, kept;
  } cases[] = {
      {"a folder the server made", true, {"999"}, {"0999", "notes", "-5", "1000", "1001"}},
      {"a folder that was there before", false, {}, {"999", "notes"}},
  };
  const fs::path files = fs::path(dataDir) / "files";
  const fs::path outside = fs::path(dataDir) / "outside.txt";
  for (const Case& k : cases) {
    LogCapture log;
    host->Stop();
    if (!k.serverMadeTheFolder) {
      fs::remove_all(files);
      fs::create_directory(files);
    }
    for (const char* name : {"999", "0999", "notes", "-5"}) std::ofstream(files / name) << name;
    std::ofstream(outside) << "outside";
    fs::create_symlink(outside, files / "1000");
    fs::create_directory(files / "1001");
    StartServer({});
    for (const std::string& name : k.gone)
      EXPECT_FALSE(fs::exists(fs::symlink_status(files / name))) << k.what << ": " << name;
    for (const std::string& name : k.kept)
      EXPECT_TRUE(fs::exists(fs::symlink_status(files / name))) << k.what << ": " << name;
    EXPECT_TRUE(fs::exists(outside)) << k.what;
    EXPECT_EQ(log.Contains("the files folder was not made by this server"), !k.serverMadeTheFolder) << k.what;
    // Either way the server keeps its files there.
    Party a = Join(alice);
    ASSERT_NO_FATAL_FAILURE(Upload(*a.file, false, bob.userID, alice.userID,
                                   k.serverMadeTheFolder ? kFileA : kFileB, "x", "data"));
    SyncFile(*a.file);
    for (const char* name : {"999", "0999", "notes", "-5", "1000", "1001"}) fs::remove_all(files / name);
  }
}

}  // namespace
