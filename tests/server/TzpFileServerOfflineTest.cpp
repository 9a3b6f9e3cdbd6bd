// Offline files: upload, the offer once every chunk is in, the list, download, checks on chunks
// and limits, cancellations, retention.
#include <fstream>

#include "ZpFileServerTestSupport.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerStore.h"

namespace {

using namespace zptest;

// Two fixed file ids, distinct so a list of two can be checked by order.
constexpr char kFileA[] = "a0000000-0000-4000-8000-000000000001";
constexpr char kFileB[] = "b0000000-0000-4000-8000-000000000002";

// One offer record, with fields in the order they are read from the packet.
struct Offer {
  std::string lead, sender, fileID, name;
  int64_t size = 0;
};

// The records of a 287 / 288 / 297 / 298 packet, up to an empty lead or the end.
std::vector<Offer> Offers(Packet& p) {
  // Each record is four texts followed by a raw 64-bit size; a packet with no record yields an
  // empty vector.
  std::vector<Offer> out;
  for (;;) {
    Offer o;
    o.lead = p.Text();
    if (o.lead.empty()) return out;
    o.sender = p.Text();
    o.fileID = p.Text();
    o.name = p.Text();
    o.size = p.p->ReadInt64();
    out.push_back(o);
  }
}

// The file is 2 * kChunk + 1 bytes, so it splits into two full chunks and a last chunk of 1 byte,
// which checks the offset of that final chunk.
TEST_F(FileServerTest, OfflineFileOfferedAtLoginAndDownloadedIdentical) {
  Party a = Join(alice);
  // Exactly two chunks and one byte: the last chunk holds a single byte.
  const std::string data = RandomBytes(size_t(2 * kChunk + 1), 7);
  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, false, carol.userID, alice.userID, kFileA, "设计图.png", data));
  SyncFile(*a.file);
  EXPECT_EQ(FilesOnDisk(), 1u);

  Party c = Join(carol);
  // The upload finished before carol joined, so nothing is pushed to her; she only finds it by
  // asking for the list.
  EXPECT_TRUE(c.file->Quiet(ZpCommand::cmdOfflineFileOffer));  // finished before she came: listed, not pushed
  c.file->Send(ZpCommand::cmdOfflineFileList);
  PacketPtr list = c.file->WaitFor(ZpCommand::cmdOfflineFileList);
  ASSERT_TRUE(list);
  std::vector<Offer> offers = Offers(*list);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].lead, carol.userID);
  EXPECT_EQ(offers[0].sender, alice.userID);
  EXPECT_EQ(offers[0].fileID, kFileA);
  EXPECT_EQ(offers[0].name, "设计图.png");
  EXPECT_EQ(offers[0].size, int64_t(data.size()));

  c.file->SendBody(ZpCommand::cmdOfflineDownload, Body([](TzpNetPacket& p) { p.WriteText(kFileA); }));
  // Receive collects the chunks up to the announced size, and the result must be byte-for-byte the
  // uploaded data.
  EXPECT_TRUE(Receive(*c.file, ZpCommand::cmdOfflineFileChunk, carol.userID, kFileA, int64_t(data.size())) ==
              data);
  // Fetched: no longer listed, still there for a download cut short.
  c.file->Send(ZpCommand::cmdOfflineFileList);
  list = c.file->WaitFor(ZpCommand::cmdOfflineFileList);
  ASSERT_TRUE(list);
  // The fetched file leaves the list, yet a second download still gets the same bytes.
  EXPECT_TRUE(Offers(*list).empty());
  c.file->SendBody(ZpCommand::cmdOfflineDownload, Body([](TzpNetPacket& p) { p.WriteText(kFileA); }));
  EXPECT_TRUE(Receive(*c.file, ZpCommand::cmdOfflineFileChunk, carol.userID, kFileA, int64_t(data.size())) ==
              data);

  // Past the grace after the fetch it is deleted, and a download of it is refused.
  const int64_t now = zpserver::NowSeconds();
  // Half the grace after the fetch the file stays on disk; 60 s past the grace it is gone, and a
  // download then gets a failed cmdOfflineUploadReady carrying kNoSuchFileText and the id.
  host->RunOnLoop([&] { host->Files().SweepExpired(now + TzpFileService::kFetchedGraceSeconds / 2); });
  EXPECT_EQ(FilesOnDisk(), 1u);
  host->RunOnLoop([&] { host->Files().SweepExpired(now + TzpFileService::kFetchedGraceSeconds + 60); });
  EXPECT_EQ(FilesOnDisk(), 0u);
  c.file->SendBody(ZpCommand::cmdOfflineDownload, Body([](TzpNetPacket& p) { p.WriteText(kFileA); }));
  PacketPtr refused = c.file->WaitFor(ZpCommand::cmdOfflineUploadReady);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->p->Succeeded());
  EXPECT_EQ(refused->p->ErrorText(), TzpFileReplies::kNoSuchFileText);
  EXPECT_EQ(refused->Text(), kFileA);
}

// first is kChunk + 5 bytes, two chunks. Chunk 1 is sent first and no offer follows; only chunk 0
// completing the file triggers the push to bob's file connection.
TEST_F(FileServerTest, OfferPushedOnceEveryChunkIsInAndListOfTwo) {
  Party a = Join(alice), b = Join(bob);
  const std::string first = RandomBytes(size_t(kChunk + 5), 8), second = RandomBytes(10, 9);
  PacketPtr ready =
      BeginUpload(*a.file, false, bob.userID, alice.userID, kFileA, "a.bin", int64_t(first.size()));
  ASSERT_TRUE(ready && ready->p->Succeeded());
  a.file->SendBody(ZpCommand::cmdOfflineFileChunk, ChunkBody(bob.userID, kFileA, 1, ChunkOf(first, 1)));
  SyncFile(*a.file);
  EXPECT_TRUE(b.file->Quiet(ZpCommand::cmdOfflineFileOffer));
  a.file->SendBody(ZpCommand::cmdOfflineFileChunk, ChunkBody(bob.userID, kFileA, 0, ChunkOf(first, 0)));
  PacketPtr pushed = b.file->WaitFor(ZpCommand::cmdOfflineFileOffer);
  ASSERT_TRUE(pushed);
  std::vector<Offer> offers = Offers(*pushed);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].fileID, kFileA);

  // Bob has no file connection now: the next offer comes on his messaging connection.
  b.file.reset();
  // Waits until only alice's file connection remains, so the next offer can only go to bob's
  // messaging connection.
  ASSERT_TRUE(WaitFileConnections(1));
  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, false, bob.userID, alice.userID, kFileB, "b.txt", second));
  pushed = b.msg->WaitFor(ZpCommand::cmdOfflineFileOffer);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(Offers(*pushed)[0].fileID, kFileB);

  // Both wait for him, in upload order.
  auto f = ConnectFile();
  ASSERT_TRUE(FileLogin(*f, bob.userID)->p->Succeeded());
  f->Send(ZpCommand::cmdOfflineFileList);
  PacketPtr list = f->WaitFor(ZpCommand::cmdOfflineFileList);
  ASSERT_TRUE(list);
  offers = Offers(*list);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].fileID, kFileA);
  EXPECT_EQ(offers[0].size, int64_t(first.size()));
  EXPECT_EQ(offers[1].fileID, kFileB);
  EXPECT_EQ(offers[1].name, "b.txt");
  EXPECT_EQ(offers[1].size, 10);
  EXPECT_TRUE(f->Quiet(ZpCommand::cmdTeamFileList));  // no team file waits
}

// size = kChunk + 100 makes two chunks: index 0 must be a full kChunk and index 1 exactly 100
// bytes. Each bad case breaks one rule: an index outside 0..1, a wrong length at either index
// (kChunk or 99 at 1, 100 at 0), a count of 100 over 50 bytes, or a receiver not of this upload.
TEST_F(FileServerTest, ChunksOutOfRangeAreNotWritten) {
  Party a = Join(alice);
  const int64_t size = kChunk + 100;
  const std::string data = RandomBytes(size_t(size), 10);
  ASSERT_TRUE(BeginUpload(*a.file, false, bob.userID, alice.userID, kFileA, "x", size)->p->Succeeded());
  const std::string junk(100, 'j');
  struct Case {
    const char* what;
    std::string body;
  } bad[] = {
      {"negative index", ChunkBody(bob.userID, kFileA, -1, junk)},
      {"index past the file", ChunkBody(bob.userID, kFileA, 2, junk)},
      {"full chunk at the last index", ChunkBody(bob.userID, kFileA, 1, std::string(size_t(kChunk), 'j'))},
      {"short last chunk", ChunkBody(bob.userID, kFileA, 1, junk.substr(1))},
      {"short first chunk", ChunkBody(bob.userID, kFileA, 0, junk)},
      {"count beyond its bytes", ChunkBody(bob.userID, kFileA, 1, junk.substr(50), 100)},
      {"another receiver", ChunkBody(carol.userID, kFileA, 1, junk)},
  };
  // None of these may land in the file; the download below proves it, since junk written anywhere
  // would change the bytes.
  for (const Case& k : bad) a.file->SendBody(ZpCommand::cmdOfflineFileChunk, k.body);
  // Another user's chunks for the upload do not count either.
  Party c = Join(carol);
  // Carol sends a well-formed last chunk, but the upload is alice's, so it must not count.
  c.file->SendBody(ZpCommand::cmdOfflineFileChunk, ChunkBody(bob.userID, kFileA, 1, junk));
  SyncFile(*c.file);

  // Only the right chunks complete it, with the right bytes.
  SendChunks(*a.file, ZpCommand::cmdOfflineFileChunk, bob.userID, kFileA, data);
  SyncFile(*a.file);
  Party b = Join(bob);
  b.file->SendBody(ZpCommand::cmdOfflineDownload, Body([](TzpNetPacket& p) { p.WriteText(kFileA); }));
  // The download equals data, so no rejected chunk was written.
  EXPECT_TRUE(Receive(*b.file, ZpCommand::cmdOfflineFileChunk, bob.userID, kFileA, size) == data);

  // A chunk of no upload is answered once with the file id.
  for (int i = 0; i < 3; ++i)
    a.file->SendBody(ZpCommand::cmdOfflineFileChunk, ChunkBody(bob.userID, kFileB, 0, junk));
  // Three chunks for kFileB, for which no upload was begun, get exactly one refusal carrying the
  // id; Quiet then confirms that no second refusal follows.
  PacketPtr refused = a.file->WaitFor(ZpCommand::cmdOfflineUploadReady);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->p->Succeeded());
  EXPECT_EQ(refused->p->ErrorText(), TzpFileReplies::kNoSuchUploadText);
  EXPECT_EQ(refused->Text(), kFileB);
  EXPECT_TRUE(a.file->Quiet(ZpCommand::cmdOfflineUploadReady));
}

// Limits are 100 chunks per file and 150 per user, and 100 chunks are taken at once. 100 * kChunk
// + 1 is over the file limit; 51 more chunks would make 151, over the quota; size 0 is refused;
// "nobody" is not a receiver; carol cannot reuse alice's id.
TEST_F(FileServerTest, UploadsBeyondTheLimitsRefused) {
  StartServer([](TzpServerConfig& c) {
    c.maxFileBytes = 100 * kChunk;
    c.userQuotaBytes = 150 * kChunk;
  });
  Party a = Join(alice), c = Join(carol);
  ASSERT_TRUE(
      BeginUpload(*a.file, false, bob.userID, alice.userID, kFileA, "a", 100 * kChunk)->p->Succeeded());
  struct Case {
    const char* what;
    ZpRawClient* from;
    std::string lead, sender, fileID;
    int64_t size;
    const char* text;
  } cases[] = {
      {"too large", a.file.get(), bob.userID, alice.userID, "f-1", 100 * kChunk + 1,
       TzpFileReplies::kTooLargeText},
      {"over the quota", a.file.get(), bob.userID, alice.userID, "f-2", 51 * kChunk,
       TzpFileReplies::kQuotaText},
      {"empty", a.file.get(), bob.userID, alice.userID, "f-3", 0, TzpFileReplies::kBadSizeText},
      {"unknown receiver", a.file.get(), "nobody", alice.userID, "f-4", 10,
       TzpFileReplies::kNoSuchReceiverText},
      {"id of another user's upload", c.file.get(), bob.userID, carol.userID, kFileA, 10,
       TzpFileReplies::kFileIdTakenText},
  };
  for (const Case& k : cases) {
    PacketPtr reply = BeginUpload(*k.from, false, k.lead, k.sender, k.fileID, "x", k.size);
    ASSERT_TRUE(reply) << k.what;
    EXPECT_FALSE(reply->p->Succeeded()) << k.what;
    EXPECT_EQ(reply->p->ErrorText(), k.text) << k.what;
    // Every refusal echoes the file id it refused.
    EXPECT_EQ(reply->Text(), k.fileID) << k.what;
  }
  // Within the quota still taken; the same upload begun again carries on.
  EXPECT_TRUE(BeginUpload(*a.file, false, bob.userID, alice.userID, "f-5", "x", 50 * kChunk)->p->Succeeded());
  EXPECT_TRUE(
      BeginUpload(*a.file, false, bob.userID, alice.userID, kFileA, "a", 100 * kChunk)->p->Succeeded());
  // A sender claimed for someone else is dropped without an answer.
  c.file->SendBody(ZpCommand::cmdOfflineUploadBegin, OfferBody(bob.userID, alice.userID, "f-6", "x", 10));
  // Carol's connection names alice as sender, and the server drops this with no answer at all.
  EXPECT_TRUE(c.file->Quiet(ZpCommand::cmdOfflineUploadReady));
}

// Three small files go from alice to bob. Cancels from the wrong party change nothing, and "later"
// keeps f-3. The sender's cancel of A and the receiver's refusal of B delete those two, leaving
// one file on disk.
TEST_F(FileServerTest, CancelledRefusedAndExpiredFilesDeleted) {
  Party a = Join(alice), b = Join(bob), c = Join(carol);
  auto fileBody = [](const char* id) { return Body([&](TzpNetPacket& p) { p.WriteText(id); }); };
  auto listed = [&](ZpRawClient& f) {
    f.Send(ZpCommand::cmdOfflineFileList);
    PacketPtr list = f.WaitFor(ZpCommand::cmdOfflineFileList);
    std::vector<std::string> ids;
    if (list)
      for (const Offer& o : Offers(*list)) ids.push_back(o.fileID);
    return ids;
  };
  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, false, bob.userID, alice.userID, kFileA, "a", "aaa"));
  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, false, bob.userID, alice.userID, kFileB, "b", "bbb"));
  ASSERT_NO_FATAL_FAILURE(Upload(*a.file, false, bob.userID, alice.userID, "f-3", "c", "ccc"));
  listed(*a.file);  // every chunk sent before is in
  ASSERT_EQ(listed(*b.file), (std::vector<std::string>{kFileA, kFileB, "f-3"}));

  // Only its sender cancels a file, only its receiver refuses it; "later" keeps it.
  c.file->SendBody(ZpCommand::cmdOfflineSendCancel, fileBody(kFileA));
  c.file->SendBody(ZpCommand::cmdOfflineRecvCancel, fileBody(kFileB));
  b.file->SendBody(ZpCommand::cmdOfflineSendCancel, fileBody(kFileA));
  a.file->SendBody(ZpCommand::cmdOfflineRecvCancel, fileBody(kFileB));
  b.file->SendBody(ZpCommand::cmdOfflineRecvLater, fileBody("f-3"));
  // The list requests on alice's and carol's connections are answered only after their earlier
  // cancels, so those cancels have been handled before bob's list is checked.
  listed(*a.file);
  listed(*c.file);
  ASSERT_EQ(listed(*b.file), (std::vector<std::string>{kFileA, kFileB, "f-3"}));
  a.file->SendBody(ZpCommand::cmdOfflineSendCancel, fileBody(kFileA));
  b.file->SendBody(ZpCommand::cmdOfflineRecvCancel, fileBody(kFileB));
  listed(*a.file);
  EXPECT_EQ(listed(*b.file), (std::vector<std::string>{"f-3"}));
  EXPECT_EQ(FilesOnDisk(), 1u);

  // Unfetched, it waits for the retention, then goes.
  const int64_t now = zpserver::NowSeconds();
  // 60 s short of the retention the unfetched f-3 is still listed; 60 s past it, it is gone from
  // the list and from disk.
  host->RunOnLoop([&] { host->Files().SweepExpired(now + host->Config().fileRetentionSeconds - 60); });
  EXPECT_EQ(listed(*b.file), (std::vector<std::string>{"f-3"}));
  host->RunOnLoop([&] { host->Files().SweepExpired(now + host->Config().fileRetentionSeconds + 60); });
  EXPECT_TRUE(listed(*b.file).empty());
  EXPECT_EQ(FilesOnDisk(), 0u);
}

// Only chunk 0 of a kChunk + 3 byte upload is sent before the restart. Afterwards the partial file
// is still there, a begin for it is accepted again, and chunk 1 completes it, so the download must
// match.
TEST_F(FileServerTest, StoredFilesOutliveARestartAndTheServersStrayFilesGo) {
  Party a = Join(alice);
  const std::string data = RandomBytes(size_t(kChunk) + 3, 11);
  PacketPtr ready = BeginUpload(*a.file, false, bob.userID, alice.userID, kFileA, "a", int64_t(data.size()));
  ASSERT_TRUE(ready && ready->p->Succeeded());
  a.file->SendBody(ZpCommand::cmdOfflineFileChunk, ChunkBody(bob.userID, kFileA, 0, ChunkOf(data, 0)));
  SyncFile(*a.file);
  // Releases alice's connections before the server is restarted.
  a = Party{};
  // A file named like a key the store does not know is the server's, left by a crash; a name the
  // server never gives is someone else's.
  const std::filesystem::path files = std::filesystem::path(dataDir) / "files";
  // "999" is named like a store key the store does not know, so the restart must delete it;
  // "notes" is a name the server never gives, so it must stay.
  std::ofstream(files / "999") << "left by a crash";
  std::ofstream(files / "notes") << "not the server's";

  // The upload carries on after the restart where it was.
  StartServer({});
  // Exactly one file is left on disk after the restart: the partial upload kept its place, and the
  // stray was removed.
  EXPECT_EQ(FilesOnDisk(), 1u);
  EXPECT_FALSE(std::filesystem::exists(files / "999"));
  EXPECT_TRUE(std::filesystem::exists(files / "notes"));
  a = Join(alice);
  ready = BeginUpload(*a.file, false, bob.userID, alice.userID, kFileA, "a", int64_t(data.size()));
  ASSERT_TRUE(ready && ready->p->Succeeded());
  a.file->SendBody(ZpCommand::cmdOfflineFileChunk, ChunkBody(bob.userID, kFileA, 1, ChunkOf(data, 1)));
  SyncFile(*a.file);
  Party b = Join(bob);
  b.file->SendBody(ZpCommand::cmdOfflineDownload, Body([](TzpNetPacket& p) { p.WriteText(kFileA); }));
  EXPECT_TRUE(Receive(*b.file, ZpCommand::cmdOfflineFileChunk, bob.userID, kFileA, int64_t(data.size())) ==
              data);
}

}  // namespace
