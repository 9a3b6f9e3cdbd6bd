// Team files: uploaded by a member, offered to the other members (at once or in their list),
// downloaded only by the members it was offered to and its sender, declined, cancelled by the
// sender; done once every member is served.
#include "ZpFileServerTestSupport.h"
#include "server/TzpServerStore.h"

namespace {

using namespace zptest;

constexpr char kTeamID[] = "7e0c3e8a-1b2c-4d5e-8f90-0123456789ab";
constexpr char kFileID[] = "c0000000-0000-4000-8000-000000000003";

class TeamFileTest : public FileServerTest {
 protected:
  void SetUp() override {
    FileServerTest::SetUp();
    // Alice, bob and carol; dave is not a member.
    host->RunOnLoop([&] {
      TzpTeamRepository& teams = host->Store().Teams();
      teams.CreateTeam({kTeamID, "项目组", "", alice.userID, 0, 45000});
      for (const TestUser* u : {&alice, &bob, &carol}) teams.AddTeamMember(kTeamID, u->userID);
    });
  }

  std::string TeamBody(const std::string& userID, const std::string& fileID) {
    return Body([&](TzpNetPacket& p) { p.WriteText(kTeamID).WriteText(userID).WriteText(fileID); });
  }
  // The file ids of the team offers in a 297 / 298 packet.
  std::vector<std::string> OfferedFiles(Packet& p) {
    std::vector<std::string> ids;
    for (std::string team = p.Text(); !team.empty(); team = p.Text()) {
      EXPECT_EQ(team, kTeamID);
      EXPECT_EQ(p.Text(), alice.userID);
      ids.push_back(p.Text());
      p.Text();
      p.p->ReadInt64();
    }
    return ids;
  }
};

TEST_F(TeamFileTest, MembersOnlyOfferedAndServed) {
  Party a = Join(alice), b = Join(bob), d = Join(dave);
  const std::string data = RandomBytes(size_t(kChunk) + 77, 21);

  // An outsider can neither put a file into the team nor take one out.
  PacketPtr refused = BeginUpload(*d.file, true, kTeamID, dave.userID, "d-1", "x", 10);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->p->Succeeded());
  EXPECT_EQ(refused->p->ErrorText(), TzpFileReplies::kNotMemberText);

  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, true, kTeamID, alice.userID, kFileID, "周报.docx", data));
  PacketPtr offer = b.file->WaitFor(ZpCommand::cmdTeamFileOffer);
  ASSERT_TRUE(offer);
  EXPECT_EQ(OfferedFiles(*offer), std::vector<std::string>{kFileID});
  EXPECT_TRUE(d.file->Quiet(ZpCommand::cmdTeamFileOffer));
  EXPECT_TRUE(a.file->Quiet(ZpCommand::cmdTeamFileOffer));  // not to its sender

  d.file->SendBody(ZpCommand::cmdTeamDownload, TeamBody(dave.userID, kFileID));
  refused = d.file->WaitFor(ZpCommand::cmdTeamUploadReady);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->p->Succeeded());
  EXPECT_EQ(refused->Text(), kFileID);
  EXPECT_TRUE(d.file->Quiet(ZpCommand::cmdTeamFileChunk));
  // Nor in a member's name.
  d.file->SendBody(ZpCommand::cmdTeamDownload, TeamBody(bob.userID, kFileID));
  EXPECT_TRUE(d.file->Quiet(ZpCommand::cmdTeamFileChunk));

  b.file->SendBody(ZpCommand::cmdTeamDownload, TeamBody(bob.userID, kFileID));
  EXPECT_TRUE(Receive(*b.file, ZpCommand::cmdTeamFileChunk, kTeamID, kFileID, int64_t(data.size())) == data);

  // Carol was away: the file waits in her list until she declines it.
  Party c = Join(carol);
  c.file->Send(ZpCommand::cmdOfflineFileList);
  ASSERT_TRUE(c.file->WaitFor(ZpCommand::cmdOfflineFileList));
  PacketPtr list = c.file->WaitFor(ZpCommand::cmdTeamFileList);
  ASSERT_TRUE(list);
  EXPECT_EQ(OfferedFiles(*list), std::vector<std::string>{kFileID});
  c.file->SendBody(ZpCommand::cmdTeamRecvLater, TeamBody(carol.userID, kFileID));
  c.file->Send(ZpCommand::cmdOfflineFileList);
  ASSERT_TRUE(c.file->WaitFor(ZpCommand::cmdOfflineFileList));
  EXPECT_TRUE(c.file->WaitFor(ZpCommand::cmdTeamFileList));  // later: still waiting
  c.file->SendBody(ZpCommand::cmdTeamRecvCancel, TeamBody(carol.userID, kFileID));
  c.file->Send(ZpCommand::cmdOfflineFileList);
  ASSERT_TRUE(c.file->WaitFor(ZpCommand::cmdOfflineFileList));
  EXPECT_TRUE(c.file->Quiet(ZpCommand::cmdTeamFileList));

  // Every member served: deleted once the grace is over.
  std::optional<TzpStoredFileRow> row;
  host->RunOnLoop([&] { row = host->Store().Files().FindStoredFile(kFileID); });
  ASSERT_TRUE(row);
  EXPECT_NE(row->doneAt, 0);
  host->RunOnLoop(
      [&] { host->Files().SweepExpired(row->doneAt + TzpFileService::kFetchedGraceSeconds + 1); });
  EXPECT_EQ(FilesOnDisk(), 0u);
}

TEST_F(TeamFileTest, OnlyTheSenderCancelsATeamFile) {
  Party a = Join(alice), b = Join(bob);
  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, true, kTeamID, alice.userID, kFileID, "x", "team bytes"));
  ASSERT_TRUE(b.file->WaitFor(ZpCommand::cmdTeamFileOffer));
  b.file->SendBody(ZpCommand::cmdTeamSendCancel, Body([](TzpNetPacket& p) { p.WriteText(kFileID); }));
  SyncFile(*b.file);
  EXPECT_EQ(FilesOnDisk(), 1u);
  a.file->SendBody(ZpCommand::cmdTeamSendCancel, Body([](TzpNetPacket& p) { p.WriteText(kFileID); }));
  SyncFile(*a.file);
  EXPECT_EQ(FilesOnDisk(), 0u);
  b.file->SendBody(ZpCommand::cmdTeamDownload, TeamBody(bob.userID, kFileID));
  PacketPtr refused = b.file->WaitFor(ZpCommand::cmdTeamUploadReady);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->p->ErrorText(), TzpFileReplies::kNoSuchFileText);
}

TEST_F(TeamFileTest, DownloadsGoToTheMembersOfferedItOnly) {
  Party a = Join(alice), b = Join(bob), d = Join(dave);
  const std::string data = RandomBytes(size_t(kChunk) + 5, 22);
  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, true, kTeamID, alice.userID, kFileID, "计划.xlsx", data));
  ASSERT_TRUE(b.file->WaitFor(ZpCommand::cmdTeamFileOffer));
  // Dave joins after the offer: the team's earlier files are not his.
  host->RunOnLoop([&] { host->Store().Teams().AddTeamMember(kTeamID, dave.userID); });

  struct Case {
    const char* what;
    Party* who;
    std::function<void()> before;
    bool served;
  } cases[] = {
      {"a member who joined later", &d, [] {}, false},
      {"a member it was offered to", &b, [] {}, true},
      {"its sender", &a, [] {}, true},
      {"a recipient who left the team", &b,
       [&] { host->RunOnLoop([&] { host->Store().Teams().RemoveTeamMember(kTeamID, bob.userID); }); }, false},
  };
  for (const Case& k : cases) {
    k.before();
    ZpRawClient& f = *k.who->file;
    f.SendBody(ZpCommand::cmdTeamDownload, TeamBody(k.who->user.userID, kFileID));
    if (k.served) {
      EXPECT_TRUE(Receive(f, ZpCommand::cmdTeamFileChunk, kTeamID, kFileID, int64_t(data.size())) == data)
          << k.what;
      continue;
    }
    PacketPtr refused = f.WaitFor(ZpCommand::cmdTeamUploadReady);
    ASSERT_TRUE(refused) << k.what;
    EXPECT_FALSE(refused->p->Succeeded()) << k.what;
    EXPECT_EQ(refused->p->ErrorText(), TzpFileReplies::kNotMemberText) << k.what;
    EXPECT_TRUE(f.Quiet(ZpCommand::cmdTeamFileChunk)) << k.what;
  }
}

}  // namespace
