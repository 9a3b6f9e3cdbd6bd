/*
 * Drives the file transfer manager end to end against the fixture's two scripted servers. Reply
 * feeds packets in as if from the chat connection, and peer records what the client sent there;
 * FileReply and filePeer do the same for the file connection. Each test starts with LogIn and then
 * acts through `files` with calls such as SendFile, Accept, Refuse and StartUpload. It then checks
 * the packets the servers got and what reached the recording sink as offers, added items, progress
 * changes and notices. Run, WaitPeer and WaitFile wait for a condition; Probe, FileProbe and Echo
 * come before checks that something was not sent or not added.
 */
#include "filetransfer/TzpFileTransferMgr.h"

#include <gtest/gtest.h>

#include <thread>

#include "ZpFileTransferFixture.h"

namespace {

using namespace std::chrono_literals;
// Same chunk size as the transfer engine, so a size of kChunk + 1 means two chunks, the second
// holding one byte.
constexpr int64_t kChunk = TzpNetFile::kChunkSize;

// Writes one offer record in the order the handlers read it: addressee, sender, file id, file
// name, 64-bit size. List packets carry several of these records back to back.
void Offer(TzpNetPacket& p, const std::string& to, const std::string& from, const std::string& id,
           const std::string& name, int64_t size) {
  p.WriteText(to).WriteText(from).WriteText(id).WriteText(name).WriteInt64(size);
}

// Returns the first notice for the file id, or null when none has arrived yet; the pointer refers
// into the sink's own storage.
const TzpFileNotice* NoticeFor(const RecordingFileSink& sink, const std::string& id) {
  for (auto& n : sink.notices)
    if (n.fileID == id) return &n;
  return nullptr;
}

TEST_F(ZpFileTransferTest, AnOfferIsReceivedUnderAPlainNameInsideFileRecv) {
  LogIn();
  const std::string dir = RecvDir();
  WriteFile(dir + "secret.txt", "older");
  const std::string bytes = RandomBytes(size_t(kChunk) + 1, 21);
  files->ShowOwner("u-bob");
  // The offered name mixes both separator styles with parent steps; only its last component,
  // secret.txt, is kept, and it is placed inside the receive folder.
  Reply(ZpCommand::cmdFileOffer,
        [&](TzpNetPacket& p) { Offer(p, "u-alice", "u-bob", "f-1", "..\\../secret.txt", kChunk + 1); });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 1; }));
  const TzpFileItem& item = sink.offers[0].first;
  EXPECT_EQ(sink.offers[0].second, "u-bob");
  EXPECT_EQ(item.kind, TzpFileItemKind::kIncoming);
  EXPECT_EQ(item.owner, "u-bob");
  EXPECT_EQ(item.fileName, "secret.txt");
  // kChunk + 1 bytes is shown as 4M.
  EXPECT_EQ(item.sizeText, "4M");
  EXPECT_FALSE(item.offline);
  EXPECT_EQ(sink.panelShown, 1);  // the offer's conversation is in front
  // At offer time the chat file still points at the plain name; the clash with the existing
  // secret.txt is settled later, as the finished notice shows.
  EXPECT_EQ(files->FindChatFile("f-1")->localPath, dir + "secret.txt");

  files->Accept("f-1");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 1));
  TzpEnhanceStream rest;
  // Texts reads the first three text fields and leaves the stream in rest, positioned after them,
  // where the two answer bytes follow.
  EXPECT_EQ(Texts(peer.Got(ZpCommand::cmdFileOfferReply)[0], 3, &rest),
            (std::vector<std::string>{"u-bob", "u-alice", "f-1"}));
  EXPECT_EQ(rest.ReadByte(), 1);  // accepted
  EXPECT_EQ(rest.ReadByte(), 1);  // by TCP
  EXPECT_TRUE(files->FindItem("f-1")->started);

  // Chunk 1, the single trailing byte, arrives before chunk 0; progress counts chunks, so one of
  // two gives 50.
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-1", 1, bytes.substr(size_t(kChunk)));
  ASSERT_TRUE(Run([&] { return files->FindItem("f-1") && files->FindItem("f-1")->percent == 50; }));
  // The last missing chunk completes the receive.
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-1", 0, bytes.substr(0, size_t(kChunk)));
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  const TzpFileNotice& done = sink.notices[0];
  EXPECT_EQ(done.kind, TzpFileNoticeKind::kSuccess);
  EXPECT_EQ(done.text, "成功接收文件[secret1.txt]");  // beside the older file of that name
  EXPECT_EQ(done.filePath, dir + "secret1.txt");
  EXPECT_EQ(done.key, "u-bob");
  EXPECT_FALSE(done.sending);
  // The finished file holds both chunks at their offsets despite the reversed arrival order.
  EXPECT_TRUE(ReadFile(dir + "secret1.txt") == bytes);
  EXPECT_EQ(ReadFile(dir + "secret.txt"), "older");
  // A finished receive is dropped from both the item list and the chat file table.
  EXPECT_EQ(files->FindItem("f-1"), nullptr);
  EXPECT_EQ(files->FindChatFile("f-1"), nullptr);
}

TEST_F(ZpFileTransferTest, AnEmptyFileCannotBeOffered) {
  LogIn();
  // A zero-length file is refused while its size is read, before any offer packet; a missing file
  // also throws.
  WriteFile(Local("empty.txt"), "");
  try {
    files->SendFile("u-bob", Local("empty.txt"), "");
    ADD_FAILURE() << "offered";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "获取文件大小错误");
  }
  EXPECT_THROW(files->SendFile("u-bob", Local("missing.txt"), ""), std::runtime_error);
  // Probe comes before the checks that nothing was sent and nothing was listed.
  ASSERT_TRUE(Probe());
  EXPECT_TRUE(peer.Got(ZpCommand::cmdFileOffer).empty());
  EXPECT_TRUE(files->Items().empty());
}

TEST_F(ZpFileTransferTest, OfflineUploadsFollowTheServersAnswer) {
  LogIn();
  WriteFile(Local("a.bin"), "offline bytes");
  WriteFile(Local("b.bin"), "refused");
  const std::string ok = files->SendFile("u-bob", Local("a.bin"), "");
  const std::string no = files->SendFile("u-bob", Local("b.bin"), "");
  // true sends through the offline store: the chat server is told with cmdFileToOffline, and the
  // file server gets cmdOfflineUploadBegin for each file.
  files->StartUpload(ok, true);
  files->StartUpload(no, true);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileToOffline, 2));
  EXPECT_EQ(Texts(peer.Got(ZpCommand::cmdFileToOffline)[0], 3),
            (std::vector<std::string>{"u-bob", "u-alice", ok}));
  ASSERT_TRUE(WaitFile(ZpCommand::cmdOfflineUploadBegin, 2));
  TzpEnhanceStream rest;
  EXPECT_EQ(Texts(filePeer.Got(ZpCommand::cmdOfflineUploadBegin)[0], 4, &rest),
            (std::vector<std::string>{"u-bob", "u-alice", ok, "a.bin"}));
  // 13 is the length of "offline bytes"; the size follows the four texts.
  EXPECT_EQ(rest.ReadInt64(), 13);
  EXPECT_TRUE(files->FindItem(ok)->started);
  EXPECT_TRUE(files->FindItem(ok)->offline);

  // The trailing 0 and text make this answer a refusal, and its text ends up in b.bin's failure
  // notice.
  FileReply(
      ZpCommand::cmdOfflineUploadReady, [&](TzpNetPacket& p) { p.WriteText(no); }, 0, "离线文件空间已满");
  // Only the ready answer for a.bin starts chunks; its 13 bytes fit in one chunk.
  FileReply(ZpCommand::cmdOfflineUploadReady, [&](TzpNetPacket& p) { p.WriteText(ok); });
  ASSERT_TRUE(WaitFile(ZpCommand::cmdOfflineFileChunk, 1));
  auto chunks = Chunks(ZpCommand::cmdOfflineFileChunk);
  EXPECT_EQ(chunks[0].target, "u-bob");
  EXPECT_EQ(chunks[0].fileID, ok);
  EXPECT_EQ(chunks[0].bytes, "offline bytes");
  ASSERT_TRUE(Run([&] { return sink.notices.size() == 2; }));
  ASSERT_NE(NoticeFor(sink, no), nullptr);
  EXPECT_EQ(NoticeFor(sink, no)->kind, TzpFileNoticeKind::kFailure);
  EXPECT_EQ(NoticeFor(sink, no)->text, "发送文件[b.bin]失败:离线文件空间已满");
  EXPECT_EQ(NoticeFor(sink, ok)->text, "成功发送文件[a.bin]");
  // FileProbe comes before the chunks are counted again.
  ASSERT_TRUE(FileProbe());
  EXPECT_EQ(Chunks(ZpCommand::cmdOfflineFileChunk).size(), 1u);  // nothing of the refused one
}

TEST_F(ZpFileTransferTest, TheOfflineListAddsItsRecordsUpToTheEmptyOne) {
  LogIn();
  FileReply(ZpCommand::cmdOfflineFileList, [](TzpNetPacket& p) {
    Offer(p, "u-alice", "u-bob", "f-1", "x.doc", 100);
    Offer(p, "u-alice", "u-carol", "f-2", "y.doc", 2048);
    // The third record has an empty addressee, and handling stops there, so f-3 after it is never
    // offered.
    p.WriteText("").WriteText("u-dave").WriteText("f-3").WriteText("z.doc").WriteInt64(5);
  });
  // One packet, handled in one go: the offers past the empty record would be there already.
  ASSERT_TRUE(Run([&] { return sink.offers.size() >= 2; }));
  ASSERT_EQ(sink.offers.size(), 2u);
  EXPECT_EQ(sink.offers[0].first.owner, "u-bob");
  // Sizes print as 100B and, for 2048 bytes, 2K.
  EXPECT_EQ(sink.offers[0].first.sizeText, "100B");
  EXPECT_TRUE(sink.offers[0].first.offline);
  EXPECT_EQ(sink.offers[1].first.owner, "u-carol");
  EXPECT_EQ(sink.offers[1].first.sizeText, "2K");
  EXPECT_EQ(files->FindChatFile("f-3"), nullptr);

  // The same file listed again while it is offered adds nothing; one for somebody else neither.
  Reply(ZpCommand::cmdOfflineFileOffer,
        [](TzpNetPacket& p) { Offer(p, "u-alice", "u-bob", "f-1", "x.doc", 100); });
  // Addressed to u-zed rather than the logged-in user, so it is ignored.
  Reply(ZpCommand::cmdFileOffer, [](TzpNetPacket& p) { Offer(p, "u-zed", "u-bob", "f-4", "w.doc", 100); });
  ASSERT_TRUE(Echo());
  EXPECT_EQ(sink.offers.size(), 2u);

  // Putting off an offline file sends only its id to the file server and ends it with a
  // cancel-kind notice.
  files->ReceiveLater("f-1");
  ASSERT_TRUE(WaitFile(ZpCommand::cmdOfflineRecvLater, 1));
  EXPECT_EQ(Texts(filePeer.Got(ZpCommand::cmdOfflineRecvLater)[0], 1)[0], "f-1");
  ASSERT_NE(NoticeFor(sink, "f-1"), nullptr);
  EXPECT_EQ(NoticeFor(sink, "f-1")->text, "您下次登录再接收文件[x.doc]");
  EXPECT_EQ(NoticeFor(sink, "f-1")->kind, TzpFileNoticeKind::kCancel);

  const std::string folder = Local("inbox/");
  std::filesystem::create_directories(folder);
  WriteFile(folder + "y.doc", "mine");
  // AcceptInto a folder that already holds y.doc: the download is requested by id alone, and the
  // file lands as y1.doc, leaving the existing one as it was.
  files->AcceptInto("f-2", folder);
  ASSERT_TRUE(WaitFile(ZpCommand::cmdOfflineDownload, 1));
  EXPECT_EQ(Texts(filePeer.Got(ZpCommand::cmdOfflineDownload)[0], 1)[0], "f-2");
  // 2048 bytes is the whole file, so one offline chunk at index 0 finishes it.
  SendChunk(ZpCommand::cmdOfflineFileChunk, "u-alice", "f-2", 0, std::string(2048, 'y'));
  ASSERT_TRUE(Run([&] { return NoticeFor(sink, "f-2") != nullptr; }));
  EXPECT_EQ(NoticeFor(sink, "f-2")->text, "成功接收文件[y1.doc]");
  EXPECT_EQ(NoticeFor(sink, "f-2")->filePath, folder + "y1.doc");
  EXPECT_EQ(ReadFile(folder + "y1.doc"), std::string(2048, 'y'));
  EXPECT_EQ(ReadFile(folder + "y.doc"), "mine");
}

TEST_F(ZpFileTransferTest, ADownloadTheServerCannotServeFailsWithItsText) {
  LogIn();
  Reply(ZpCommand::cmdOfflineFileOffer,
        [](TzpNetPacket& p) { Offer(p, "u-alice", "u-bob", "f-1", "gone.doc", 2 * kChunk); });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 1; }));
  // Accepting an offline offer asks the file server for it and creates the destination at once,
  // before any data arrives.
  files->Accept("f-1");
  ASSERT_TRUE(WaitFile(ZpCommand::cmdOfflineDownload, 1));
  ASSERT_TRUE(Exists(RecvDir() + "gone.doc"));
  // A chunk of the wrong kind for this receive is not taken.
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-1", 0, std::string(size_t(kChunk), 'w'));
  // cmdOfflineUploadReady also answers downloads; when it is refused with a text, the receive
  // fails and its notice carries that text.
  FileReply(
      ZpCommand::cmdOfflineUploadReady, [](TzpNetPacket& p) { p.WriteText("f-1"); }, 0, "文件已不存在");
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  EXPECT_EQ(sink.notices[0].kind, TzpFileNoticeKind::kFailure);
  EXPECT_EQ(sink.notices[0].text, "接收文件[gone.doc]失败:文件已不存在");
  for (auto& c : sink.changed) EXPECT_EQ(c.percent, 0);  // the stray chunk came to nothing
  // The preallocated destination is removed on failure.
  EXPECT_FALSE(Exists(RecvDir() + "gone.doc"));
  EXPECT_EQ(files->FindItem("f-1"), nullptr);
}

TEST_F(ZpFileTransferTest, CancellationsOnEitherSide) {
  LogIn();
  WriteFile(Local("a.bin"), "to bob");

  // Our offer cancelled before the answer; the late answer starts nothing.
  const std::string mine = files->SendFile("u-bob", Local("a.bin"), "");
  // Cancelling tells the chat server, with addressee, own id and file id, and posts a notice.
  files->CancelSend(mine);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileSendCancel, 1));
  EXPECT_EQ(Texts(peer.Got(ZpCommand::cmdFileSendCancel)[0], 3),
            (std::vector<std::string>{"u-bob", "u-alice", mine}));
  ASSERT_NE(NoticeFor(sink, mine), nullptr);
  EXPECT_EQ(NoticeFor(sink, mine)->text, "您已取消发送文件[a.bin]");
  // An accept with TCP for the cancelled id; the final FileProbe check shows that no chunk
  // followed it.
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText(mine).WriteByte(1).WriteByte(1);
  });

  // Offers to us: refused; cancelled by the sender while coming in; switched to offline; a
  // cancel from somebody who is not the sender, which changes nothing; and put off till later.
  for (const char* id : {"r-1", "r-2", "r-3", "r-4", "r-5"})
    Reply(ZpCommand::cmdFileOffer,
          [&](TzpNetPacket& p) { Offer(p, "u-alice", "u-bob", id, std::string(id) + ".txt", 10); });
  // Five 10-byte offers, r-1 to r-5, each named after its id.
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 5; }));
  // Refusing sends cmdFileRecvCancel back to the offering user.
  files->Refuse("r-1");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileRecvCancel, 1));
  EXPECT_EQ(Texts(peer.Got(ZpCommand::cmdFileRecvCancel)[0], 3),
            (std::vector<std::string>{"u-bob", "u-alice", "r-1"}));
  EXPECT_EQ(NoticeFor(sink, "r-1")->text, "您已取消接收文件[r-1.txt]");
  // A direct offer that is put off goes to the file server as cmdTeamRecvLater with an empty first
  // field, and it leaves no item or chat file behind.
  files->ReceiveLater("r-5");
  ASSERT_TRUE(WaitFile(ZpCommand::cmdTeamRecvLater, 1));
  EXPECT_EQ(Texts(filePeer.Got(ZpCommand::cmdTeamRecvLater)[0], 3),
            (std::vector<std::string>{"", "u-alice", "r-5"}));
  EXPECT_EQ(NoticeFor(sink, "r-5")->text, "您下次登录再接收文件[r-5.txt]");
  EXPECT_EQ(NoticeFor(sink, "r-5")->kind, TzpFileNoticeKind::kCancel);
  EXPECT_EQ(files->FindItem("r-5"), nullptr);
  EXPECT_EQ(files->FindChatFile("r-5"), nullptr);

  // r-2 is accepted first, so its file exists when the sender's cancel arrives.
  files->Accept("r-2");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 1));
  ASSERT_TRUE(Exists(RecvDir() + "r-2.txt"));
  Reply(ZpCommand::cmdFileSendCancel,
        [](TzpNetPacket& p) { p.WriteText("u-alice").WriteText("u-bob").WriteText("r-2"); });
  Reply(ZpCommand::cmdFileToOffline,
        [](TzpNetPacket& p) { p.WriteText("u-alice").WriteText("u-bob").WriteText("r-3"); });
  // The sender field u-eve does not match r-4's sender, so this cancel changes nothing.
  Reply(ZpCommand::cmdFileSendCancel,
        [](TzpNetPacket& p) { p.WriteText("u-alice").WriteText("u-eve").WriteText("r-4"); });
  ASSERT_TRUE(Run([&] { return NoticeFor(sink, "r-3") != nullptr; }));
  EXPECT_EQ(NoticeFor(sink, "r-2")->text, "李四已取消发送文件[r-2.txt]");
  EXPECT_FALSE(Exists(RecvDir() + "r-2.txt"));  // the partial file goes
  EXPECT_EQ(NoticeFor(sink, "r-3")->text, "李四已改为离线方式发送文件[r-3.txt]");
  EXPECT_EQ(files->FindItem("r-3"), nullptr);
  EXPECT_NE(files->FindItem("r-4"), nullptr);
  EXPECT_EQ(NoticeFor(sink, "r-4"), nullptr);
  // The switched offer comes back from the offline store under the same id.
  Reply(ZpCommand::cmdOfflineFileOffer,
        [](TzpNetPacket& p) { Offer(p, "u-alice", "u-bob", "r-3", "r-3.txt", 10); });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 6; }));
  // The offline flag marks the re-offered r-3 as coming from the store.
  EXPECT_TRUE(files->FindItem("r-3")->offline);

  // Our offer cancelled by its receiver.
  const std::string running = files->SendFile("u-bob", Local("a.bin"), "");
  // The receiver's cancel of our pending offer ends it with a notice and removes the item.
  Reply(ZpCommand::cmdFileRecvCancel,
        [&](TzpNetPacket& p) { p.WriteText("u-alice").WriteText("u-bob").WriteText(running); });
  ASSERT_TRUE(Run([&] { return NoticeFor(sink, running) != nullptr; }));
  EXPECT_EQ(NoticeFor(sink, running)->text, "李四已取消接收文件[a.bin]");
  EXPECT_EQ(files->FindItem(running), nullptr);

  ASSERT_TRUE(FileProbe());
  EXPECT_TRUE(
      filePeer.Got(ZpCommand::cmdFileChunk).empty());  // the cancelled offer's late answer sent nothing
}

TEST_F(ZpFileTransferTest, TeamFilesGoThroughTheFileServer) {
  LogIn();
  WriteFile(Local("team.bin"), "for the team");
  // An empty user with team t-1 makes a team send, and the item's owner is the team.
  const std::string id = files->SendFile("", Local("team.bin"), "t-1");
  ASSERT_EQ(sink.added.size(), 1u);
  EXPECT_EQ(sink.added[0].kind, TzpFileItemKind::kOutgoingTeam);
  EXPECT_EQ(sink.added[0].owner, "t-1");
  // false: team files go to the file server with cmdTeamUploadBegin, whose fields are team, own
  // id, file id and name.
  files->StartUpload(id, false);
  ASSERT_TRUE(WaitFile(ZpCommand::cmdTeamUploadBegin, 1));
  EXPECT_EQ(Texts(filePeer.Got(ZpCommand::cmdTeamUploadBegin)[0], 4),
            (std::vector<std::string>{"t-1", "u-alice", id, "team.bin"}));
  // After cmdTeamUploadReady the chunks go out as cmdTeamFileChunk addressed to the team, and the
  // notice is keyed by the team.
  FileReply(ZpCommand::cmdTeamUploadReady, [&](TzpNetPacket& p) { p.WriteText(id); });
  ASSERT_TRUE(WaitFile(ZpCommand::cmdTeamFileChunk, 1));
  EXPECT_EQ(Chunks(ZpCommand::cmdTeamFileChunk)[0].target, "t-1");
  ASSERT_TRUE(Run([&] { return NoticeFor(sink, id) != nullptr; }));
  EXPECT_EQ(NoticeFor(sink, id)->key, "t-1");
  EXPECT_TRUE(peer.Got(ZpCommand::cmdFileOffer).empty());  // a team file is not offered to a user

  // A team file offered to us, fetched from the file server.
  FileReply(ZpCommand::cmdTeamFileOffer,
            [](TzpNetPacket& p) { Offer(p, "t-1", "u-bob", "g-1", "plan.txt", 4); });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 1; }));
  EXPECT_EQ(sink.offers[0].first.owner, "t-1");
  // Saved where the user chose, over the file there.
  WriteFile(Local("chosen.txt"), "older content");
  // SaveAs renames the item to chosen.txt, and the download overwrites that file instead of
  // picking a free name.
  files->SaveAs("g-1", Local("chosen.txt"));
  EXPECT_EQ(files->FindItem("g-1")->fileName, "chosen.txt");
  ASSERT_TRUE(WaitFile(ZpCommand::cmdTeamDownload, 1));
  // The download request carries team, own id and file id.
  EXPECT_EQ(Texts(filePeer.Got(ZpCommand::cmdTeamDownload)[0], 3),
            (std::vector<std::string>{"t-1", "u-alice", "g-1"}));
  SendChunk(ZpCommand::cmdTeamFileChunk, "t-1", "g-1", 0, "plan");
  ASSERT_TRUE(Run([&] { return NoticeFor(sink, "g-1") != nullptr; }));
  EXPECT_EQ(NoticeFor(sink, "g-1")->key, "t-1");
  EXPECT_EQ(NoticeFor(sink, "g-1")->text, "成功接收文件[chosen.txt]");
  EXPECT_EQ(ReadFile(Local("chosen.txt")), "plan");
  // Nothing is written into the receive folder under the offered name.
  EXPECT_FALSE(Exists(RecvDir() + "plan.txt"));

  // Our own team files waiting at login are offered as well; the one being sent is not doubled.
  FileReply(ZpCommand::cmdTeamFileList, [&](TzpNetPacket& p) {
    // A record whose sender is the user still becomes an offer; the second value of each offer is
    // the sender.
    Offer(p, "t-1", "u-alice", "g-2", "mine.txt", 4);
    Offer(p, "t-2", "u-alice", "g-3", "other.txt", 5);
  });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 3; }));
  EXPECT_EQ(sink.offers[1].first.owner, "t-1");
  EXPECT_EQ(sink.offers[1].second, "u-alice");
  EXPECT_EQ(sink.offers[2].first.fileName, "other.txt");
  // A second send of team.bin; the server then offers its id as if it came from the list.
  const std::string sending = files->SendFile("", Local("team.bin"), "t-1");
  FileReply(ZpCommand::cmdTeamFileOffer,
            [&](TzpNetPacket& p) { Offer(p, "t-1", "u-alice", sending, "team.bin", 12); });
  FileReply(ZpCommand::cmdTeamFileOffer,
            [&](TzpNetPacket& p) { Offer(p, "t-1", "u-bob", "g-4", "b.txt", 1); });
  ASSERT_TRUE(Run([&] { return sink.offers.size() >= 4; }));  // handled in order: the first went by
  EXPECT_EQ(sink.offers.size(), 4u);
  EXPECT_EQ(sink.offers[3].first.fileName, "b.txt");
  // The item for the id being sent keeps its outgoing kind rather than becoming an incoming offer.
  EXPECT_EQ(files->FindItem(sending)->kind, TzpFileItemKind::kOutgoingTeam);
}

}  // namespace
