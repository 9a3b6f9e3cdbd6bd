/*
 * Unit tests for TzpNetFile, the per-file chunk engine, run without any network. A sender opened
 * on a local file hands out chunk packets of kChunkSize bytes, and a receiver created with the
 * expected size takes them through WriteChunk. A send cycles between ReadNextChunk, which reserves
 * the next waiting chunk for a connection generation, and MarkChunkSent with that generation,
 * which completes the chunk or returns it to waiting. RewindLost and Redo put chunks back into the
 * queue. The fixture's packet pool supplies frames, and `now` is an injected millisecond clock
 * used for progress and speed.
 */
#include "filetransfer/TzpNetFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "ZpFileTestFiles.h"
#include "ZpTempDir.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"

namespace {

// Same chunk size as the engine; the tests' comments take it as 4 MiB.
constexpr int64_t kChunk = TzpNetFile::kChunkSize;

// The header fields a receiver reads from a chunk packet: command, addressee, file id, chunk index
// and byte count.
struct ChunkSeen {
  uint32_t command;
  std::string target, fileID;
  int32_t index, count;
};

class TzpNetFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return tmp.Path() + name; }

  // Reads the next chunk into a finished packet, positioned as a receiver gets it (after the
  // header and the two texts); null when no chunk waits.
  TzpNetPacket* NextChunk(TzpNetFile& from, uint32_t generation, ChunkSeen* seen = nullptr) {
    // Each chunk goes into a fresh packet from the pool, and the packet is released here when no
    // chunk is ready, so callers only release non-null results.
    TzpNetPacket* p = packets.Get();
    int32_t index = -1;
    if (!from.ReadNextChunk(*p, generation, &index)) {
      p->Release();
      return nullptr;
    }
    // Finish closes the frame, and ParseHeader(0) reopens it for reading as if it had come off the
    // wire.
    p->Finish();
    p->ParseHeader(0);
    ChunkSeen s{p->Command(), p->ReadText(), p->ReadText(), 0, 0};
    // Index and count are only peeked at: the position goes back so that WriteChunk reads them
    // itself.
    const size_t at = p->Position();
    s.index = p->ReadInt32();
    s.count = p->ReadInt32();
    p->SetPosition(at);
    // The index reported through the out parameter must match the one inside the packet.
    EXPECT_EQ(s.index, index);
    if (seen) *seen = s;
    return p;
  }

  // Every chunk of `from` written into `to`, each send completed at once.
  std::vector<ChunkSeen> Transfer(TzpNetFile& from, TzpNetFile& to) {
    // Runs on generation 1 only and acknowledges each chunk as soon as it is read, so chunks come
    // out in the order ReadNextChunk picks them; the loop stops when none is left.
    std::vector<ChunkSeen> out;
    ChunkSeen s;
    while (TzpNetPacket* p = NextChunk(from, 1, &s)) {
      out.push_back(s);
      to.WriteChunk(*p);
      from.MarkChunkSent(s.index, 1, true);
      p->Release();
    }
    return out;
  }

  // A chunk packet built by hand, positioned after its two texts.
  TzpNetPacket* HandChunk(int32_t index, int32_t count, const std::string& bytes) {
    // Built by hand so that index, count and the bytes actually present can disagree.
    TzpNetPacket* p = packets.Get();
    p->SetCommand(Code(ZpCommand::cmdFileChunk));
    p->BeginWrite(1).WriteText("u-alice").WriteText("f-1").WriteInt32(index).WriteInt32(count);
    p->WriteBytes(bytes.data(), bytes.size());
    p->Finish();
    p->ParseHeader(0);
    p->ReadText();
    p->ReadText();
    return p;
  }

  ZpTempDir tmp;
  TzpLockMgr locks;
  TzpNetPacketAllocator packets{&locks};
  // Milliseconds, starting well above zero; tests advance it by hand.
  std::atomic<uint64_t> now{5'000'000};
  // The clock reads `now`, so every TzpNetFile sees each advance at once.
  ZpClock clock = [this] { return now.load(); };
};

TEST_F(TzpNetFileTest, ChunkCountsAndLastChunkSizes) {
  // Each case gives a file size, the expected chunk count and the byte count of the last chunk.
  const struct {
    int64_t size;
    int32_t chunks;
    int32_t last;
  } cases[] = {
      {100, 1, 100},          {kChunk, 1, int32_t(kChunk)},
      {kChunk + 1, 2, 1},     {2 * kChunk, 2, int32_t(kChunk)},  // exactly 8 MiB: chunks 0 and 1, full
      {2 * kChunk + 1, 3, 1},                                    // 8 MiB + 1: chunk 2 of one byte
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = RandomBytes(size_t(c.size), seed++);
    WriteFile(Path("src.bin"), bytes);
    // dst.bin is removed at the end of each case; otherwise the next case would be given the next
    // free name.
    TzpNetFile from(clock), to(clock);
    from.OpenForSend("f-1", "u-bob", "", Path("src.bin"), false);
    to.CreateForReceive("f-1", "u-alice", "", false, false, c.size, Path("dst.bin"));
    EXPECT_EQ(from.ChunkCount(), c.chunks);
    EXPECT_EQ(from.FileName(), "src.bin");
    EXPECT_EQ(std::filesystem::file_size(Path("dst.bin")), uint64_t(c.size));  // the full size at once
    // The user's alone, never executable, whatever the sender's file was.
    EXPECT_EQ(std::filesystem::status(Path("dst.bin")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto seen = Transfer(from, to);
    ASSERT_EQ(seen.size(), size_t(c.chunks));
    for (int32_t i = 0; i < c.chunks; ++i) {
      EXPECT_EQ(seen[i].command, uint32_t(ZpCommand::cmdFileChunk));
      EXPECT_EQ(seen[i].target, "u-bob");
      EXPECT_EQ(seen[i].fileID, "f-1");
      EXPECT_EQ(seen[i].index, i);
      // Every chunk but the last is full.
      EXPECT_EQ(seen[i].count, i + 1 < c.chunks ? int32_t(kChunk) : c.last);
    }
    EXPECT_TRUE(from.IsComplete());
    EXPECT_TRUE(to.IsComplete());
    EXPECT_FALSE(to.IsOpen());  // closed once every chunk is written
    EXPECT_EQ(to.TransferredBytes(), c.size);
    EXPECT_FLOAT_EQ(to.Percentage(), 100.0f);
    EXPECT_TRUE(ReadFile(Path("dst.bin")) == bytes);
    std::filesystem::remove(Path("dst.bin"));
  }
}

TEST_F(TzpNetFileTest, ChunkCommandFollowsTheKindOfTransfer) {
  WriteFile(Path("a.bin"), "abc");
  // A team id takes over from the user as addressee and selects team chunks; without one, the
  // offline flag picks the offline chunk command.
  const struct {
    const char* team;
    bool offline;
    ZpCommand command;
    const char* target;
  } cases[] = {{"", false, ZpCommand::cmdFileChunk, "u-bob"},
               {"", true, ZpCommand::cmdOfflineFileChunk, "u-bob"},
               {"t-1", false, ZpCommand::cmdTeamFileChunk, "t-1"}};
  for (const auto& c : cases) {
    TzpNetFile f(clock);
    f.OpenForSend("f-1", "u-bob", c.team, Path("a.bin"), c.offline);
    ChunkSeen s;
    TzpNetPacket* p = NextChunk(f, 1, &s);
    ASSERT_NE(p, nullptr);
    p->Release();
    EXPECT_EQ(s.command, Code(c.command));
    EXPECT_EQ(s.target, c.target);
  }
}

TEST_F(TzpNetFileTest, FilesOver4GiBAreReadAndWrittenAtTheirOffsets) {
  const int64_t size = 5 * (int64_t(1) << 30) + 12345;  // 1281 chunks
  // 5 GiB is 1280 full chunks, so the 12345-byte tail is chunk 1280, the last one.
  const int32_t last = int32_t(size / kChunk);
  MakeSparse(Path("big.src"), size);
  const std::string atFour = "exactly at 4 GiB";
  const std::string inside = "inside chunk 1100";
  const std::string tail = RandomBytes(12345, 7);
  // Chunk 1024 starts exactly at 4 GiB, an offset that needs 64-bit arithmetic.
  WriteAt(Path("big.src"), int64_t(1024) * kChunk, atFour);
  WriteAt(Path("big.src"), int64_t(1100) * kChunk + 777, inside);
  WriteAt(Path("big.src"), int64_t(last) * kChunk, tail);

  TzpNetFile from(clock), to(clock);
  from.OpenForSend("f-1", "u-bob", "", Path("big.src"), false);
  ASSERT_EQ(from.ChunkCount(), last + 1);
  EXPECT_EQ(from.ChunkBytes(last), 12345);
  // Only three chunks high up travel: the rest counts as done.
  ASSERT_EQ(from.SendOnly({1024, 1100, last}), 3u);
  to.CreateForReceive("f-1", "u-alice", "", false, false, size, Path("big.dst"));
  auto seen = Transfer(from, to);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].index, 1024);
  EXPECT_EQ(seen[2].index, last);
  EXPECT_EQ(seen[2].count, 12345);

  EXPECT_EQ(std::filesystem::file_size(Path("big.dst")), uint64_t(size));
  EXPECT_EQ(ReadAt(Path("big.dst"), int64_t(1024) * kChunk, atFour.size()), atFour);
  EXPECT_EQ(ReadAt(Path("big.dst"), int64_t(1100) * kChunk + 777, inside.size()), inside);
  EXPECT_TRUE(ReadAt(Path("big.dst"), int64_t(last) * kChunk, tail.size()) == tail);
  // The four bytes just before 4 GiB were never sent and stay zero.
  EXPECT_EQ(ReadAt(Path("big.dst"), int64_t(1024) * kChunk - 4, 4), std::string(4, '\0'));
  // 64-bit bookkeeping: two full chunks and the short last one.
  EXPECT_EQ(to.TransferredBytes(), 2 * kChunk + 12345);
  // Progress counts chunks, 3 of 1281, even though the last of them is short.
  EXPECT_NEAR(to.Percentage(), 3 * 100.0 / 1281, 1e-4);
  EXPECT_EQ(to.MissingChunks().size(), 1278u);
  // Preallocation is sparse: the 5 GiB take only what was written.
  EXPECT_LT(AllocatedBytes(Path("big.dst")), 32 << 20);
  EXPECT_LT(AllocatedBytes(Path("big.src")), 32 << 20);
}

TEST_F(TzpNetFileTest, ReceivingBesideExistingFilesTakesTheNextFreeName) {
  WriteFile(Path("a.txt"), "first");
  WriteFile(Path("a1.txt"), "second");
  WriteFile(Path("README"), "x");
  // b.txt is a dangling symlink, and it counts as a taken name.
  std::filesystem::create_symlink(Path("nowhere"), Path("b.txt"));
  const struct {
    const char* name;
    bool overwrite;
    const char* expect;
  } cases[] = {
      {"a.txt", false, "a2.txt"},
      {"README", false, "README1"},
      {"b.txt", false, "b1.txt"},  // a link in the way is never followed
      {"c.txt", false, "c.txt"},
  };
  for (const auto& c : cases) {
    TzpNetFile f(clock);
    // With overwrite false, a taken name gets the first free number before its extension, or at
    // the end when it has none; a.txt skips 1 because a1.txt exists.
    f.CreateForReceive("f-1", "u-bob", "", c.overwrite, false, 10, Path(c.name));
    EXPECT_EQ(f.FileName(), c.expect);
    EXPECT_EQ(f.LocalPath(), Path(c.expect));
    EXPECT_EQ(std::filesystem::file_size(Path(c.expect)), 10u);
  }
  EXPECT_EQ(ReadFile(Path("a.txt")), "first");
  EXPECT_EQ(ReadFile(Path("a1.txt")), "second");
  // The link's target was never created through it.
  EXPECT_FALSE(Exists(Path("nowhere")));

  TzpNetFile replace(clock);
  // With overwrite true, a.txt is reused and cut to the new size, all zeros until chunks arrive.
  replace.CreateForReceive("f-2", "u-bob", "", true, false, 3, Path("a.txt"));
  EXPECT_EQ(replace.FileName(), "a.txt");
  EXPECT_EQ(ReadFile(Path("a.txt")), std::string(3, '\0'));
}

TEST_F(TzpNetFileTest, ProgressAndSpeed) {
  MakeSparse(Path("40.bin"), 40 * kChunk);
  TzpNetFile f(clock);
  f.OpenForSend("f-1", "u-bob", "", Path("40.bin"), false);
  // 20 s pass before the sends, and speed is measured over that time.
  now += 20000;
  for (int i = 0; i < 10; ++i) {
    TzpNetPacket* p = NextChunk(f, 1);
    ASSERT_NE(p, nullptr);
    p->Release();
    // false: the send is not complete yet.
    EXPECT_FALSE(f.MarkChunkSent(i, 1, true));
  }
  // 10 of 40 after 20 s: 25 %, 10 × 4 MiB / 20 s = 2 MiB/s.
  EXPECT_FLOAT_EQ(f.Percentage(), 25.0f);
  EXPECT_EQ(f.TransferredBytes(), 10 * kChunk);
  EXPECT_EQ(f.Speed(), "2M/s");

  TzpNetFile early(clock);
  early.OpenForSend("f-2", "u-bob", "", Path("40.bin"), false);
  // 999 ms is still under the one-second threshold.
  now += 999;
  TzpNetPacket* p = NextChunk(early, 1);
  p->Release();
  early.MarkChunkSent(0, 1, true);
  EXPECT_EQ(early.Speed(), "");  // nothing within the first second
  // At exactly 1000 ms, the one sent chunk gives 4 MiB per second.
  now += 1;
  EXPECT_EQ(early.SpeedText(), "4M/s");
}

TEST_F(TzpNetFileTest, OpenAndCreateErrors) {
  WriteFile(Path("empty"), "");
  std::filesystem::create_directory(Path("dir"));
  auto sendError = [&](const std::string& path) {
    TzpNetFile f(clock);
    try {
      f.OpenForSend("f", "u", "", path, false);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(sendError(Path("missing")), "打开文件错误");
  // A directory fails at opening, just like a missing file.
  EXPECT_EQ(sendError(Path("dir")), "打开文件错误");
  // An existing but empty file fails at the size check instead.
  EXPECT_EQ(sendError(Path("empty")), "获取文件大小错误");

  auto createError = [&](int64_t size, const std::string& path) {
    TzpNetFile f(clock);
    try {
      f.CreateForReceive("f", "u", "", false, false, size, path);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Zero, negative and over-limit sizes are refused before any file is created, as the Exists
  // checks for z0 and z2 show.
  EXPECT_EQ(createError(0, Path("z0")), "创建文件错误");
  EXPECT_EQ(createError(-5, Path("z1")), "创建文件错误");
  EXPECT_EQ(createError(TzpNetFile::kMaxReceiveSize + 1, Path("z2")), "创建文件错误");
  EXPECT_EQ(createError(10, Path("no/such/folder/x")), "创建文件错误");
  EXPECT_FALSE(Exists(Path("z0")));
  EXPECT_FALSE(Exists(Path("z2")));
}

TEST_F(TzpNetFileTest, ChunksWhoseIndexOrLengthDoNotFitAreNotWritten) {
  // Chunk 0 is full and chunk 1 holds exactly 10 bytes, so only those index and count pairs are
  // valid.
  const int64_t size = kChunk + 10;
  TzpNetFile f(clock);
  f.CreateForReceive("f-1", "u-bob", "", false, false, size, Path("in.bin"));
  const struct {
    int32_t index, count;
    size_t bytes;
  } bad[] = {
      {-1, 10, 10},              // negative index
      {2, 10, 10},               // past the last chunk
      {1, 0, 0},                 // empty
      {1, 9, 9},                 // shorter than the last chunk
      {1, 11, 11},               // longer than the last chunk
      {0, 10, 10},               // a full chunk must be full
      {1, 10, 5},                // the frame ends before the bytes it announces
      {1, int32_t(kChunk), 10},  // a length from nowhere
  };
  for (const auto& b : bad) {
    // Each bad chunk is refused, and afterwards both chunks are still missing and the file area is
    // untouched.
    TzpNetPacket* p = HandChunk(b.index, b.count, std::string(b.bytes, 'x'));
    EXPECT_FALSE(f.WriteChunk(*p)) << b.index << "/" << b.count;
    p->Release();
  }
  EXPECT_EQ(f.MissingChunks(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(f.TransferredBytes(), 0);
  EXPECT_EQ(ReadAt(Path("in.bin"), kChunk, 10), std::string(10, '\0'));

  TzpNetPacket* good = HandChunk(1, 10, "0123456789");
  EXPECT_FALSE(f.WriteChunk(*good));  // written, the file not yet complete
  good->Release();
  EXPECT_EQ(f.MissingChunks(), std::vector<int32_t>{0});
  EXPECT_EQ(ReadAt(Path("in.bin"), kChunk, 10), "0123456789");
  // A packet without index and length at all.
  TzpNetPacket* bare = packets.Get();
  bare->SetCommand(Code(ZpCommand::cmdFileChunk));
  bare->BeginWrite(1).WriteText("u-alice").WriteText("f-1");
  bare->Finish();
  bare->ParseHeader(0);
  bare->ReadText();
  bare->ReadText();
  // A packet without index and length is refused.
  EXPECT_FALSE(f.WriteChunk(*bare));
  bare->Release();
}

TEST_F(TzpNetFileTest, ContentThatWouldCutTheFrameIsNotSent) {
  // The marker that ends a frame may not appear in file content. A whole marker, or a file ending
  // in the marker without its last byte, makes ReadNextChunk throw kMarkerInFile; the opening
  // marker and a shorter tail pass.
  const struct {
    std::string content;
    bool refused;
  } cases[] = {
      {"head </pm_msg> tail", true},
      {"ends with the marker but its last byte </pm_msg", true},
      {"a start marker <pm_msg is harmless", false},
      {"almost </pm_ms", false},
  };
  for (const auto& c : cases) {
    WriteFile(Path("m.txt"), c.content);
    TzpNetFile f(clock);
    f.OpenForSend("f-1", "u-bob", "", Path("m.txt"), false);
    TzpNetPacket* p = packets.Get();
    if (c.refused) {
      try {
        // Called without the index out parameter.
        f.ReadNextChunk(*p, 1);
        ADD_FAILURE() << c.content;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), TzpNetFile::kMarkerInFile);
      }
    } else {
      EXPECT_TRUE(f.ReadNextChunk(*p, 1)) << c.content;
    }
    p->Release();
  }
}

TEST_F(TzpNetFileTest, AFileThatShrankFailsToRead) {
  WriteFile(Path("s.bin"), RandomBytes(size_t(kChunk) + 100, 3));
  TzpNetFile f(clock);
  f.OpenForSend("f-1", "u-bob", "", Path("s.bin"), false);
  // The file is cut to 1000 bytes after opening, so reading the first chunk at its recorded full
  // size fails.
  std::filesystem::resize_file(Path("s.bin"), 1000);
  TzpNetPacket* p = packets.Get();
  EXPECT_THROW(
      {
        try {
          f.ReadNextChunk(*p, 1);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "读取文件错误");
          throw;
        }
      },
      std::runtime_error);
  p->Release();
}

TEST_F(TzpNetFileTest, ALostConnectionSendsItsUnfinishedAndLastChunksAgain) {
  MakeSparse(Path("12.bin"), 12 * kChunk);
  TzpNetFile f(clock);
  f.OpenForSend("f-1", "u-bob", "", Path("12.bin"), false);
  // Chunks 0 to 7 are reserved on generation 1, and 0 to 5 of them are acknowledged.
  for (int i = 0; i < 8; ++i) NextChunk(f, 1)->Release();
  for (int i = 0; i < 6; ++i) f.MarkChunkSent(i, 1, true);
  // Connection 1 drops with 6 and 7 in flight; 2..5 may still have sat in its buffers.
  EXPECT_TRUE(f.RewindLost(1));
  // Chunks 0 and 1 keep state 2, and every other chunk is back to 0, which the next check shows is
  // kWaiting; this includes the acknowledged 2 to 5.
  const uint8_t expect[] = {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(f.ChunkStateOf(i), expect[i]) << i;
  // A late answer from connection 1 changes nothing.
  EXPECT_FALSE(f.MarkChunkSent(6, 1, true));
  EXPECT_EQ(f.ChunkStateOf(6), TzpNetFile::kWaiting);

  // On connection 2 the first waiting chunk goes first; an aborted send waits again.
  ChunkSeen s;
  NextChunk(f, 2, &s)->Release();
  EXPECT_EQ(s.index, 2);
  // false means the send was aborted, so the chunk waits again.
  f.MarkChunkSent(2, 2, false);
  EXPECT_EQ(f.ChunkStateOf(2), TzpNetFile::kWaiting);

  int completions = 0;
  while (TzpNetPacket* p = NextChunk(f, 2, &s)) {
    p->Release();
    completions += f.MarkChunkSent(s.index, 2, true) ? 1 : 0;
  }
  EXPECT_TRUE(f.IsComplete());
  EXPECT_EQ(completions, 1);      // "all done" is told once
  EXPECT_FALSE(f.RewindLost(2));  // a finished send is not taken back
}

TEST_F(TzpNetFileTest, ChunksAReceiverLacksGoAgainEvenAfterTheSendFinished) {
  const std::string bytes = RandomBytes(size_t(3 * kChunk), 9);
  WriteFile(Path("r.bin"), bytes);
  TzpNetFile from(clock), to(clock);
  from.OpenForSend("f-1", "u-bob", "", Path("r.bin"), false);
  to.CreateForReceive("f-1", "u-alice", "", false, false, 3 * kChunk, Path("r.dst"));
  // Chunk 1 is lost on the way.
  std::vector<ChunkSeen> seen;
  ChunkSeen s;
  while (TzpNetPacket* p = NextChunk(from, 1, &s)) {
    // Chunk 1 is acknowledged to the sender but never written.
    if (s.index != 1) to.WriteChunk(*p);
    from.MarkChunkSent(s.index, 1, true);
    p->Release();
  }
  EXPECT_TRUE(from.IsComplete());
  // The sender closes its file once every chunk is acknowledged.
  EXPECT_FALSE(from.IsOpen());
  EXPECT_EQ(to.MissingChunks(), std::vector<int32_t>{1});

  EXPECT_EQ(from.Redo({1, 7, -3}), 1u);  // unknown indexes are passed over
  // Redo reopens the source so the chunk can be read again.
  EXPECT_TRUE(from.IsOpen());
  auto again = Transfer(from, to);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].index, 1);
  EXPECT_TRUE(to.IsComplete());
  EXPECT_TRUE(ReadFile(Path("r.dst")) == bytes);
}

}  // namespace
