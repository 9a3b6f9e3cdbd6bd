// File transfer end to end: zprov-server's file port with zprov-cli clients on both sides.
#include <random>

#include "ZpEndToEnd.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Adds helpers for file tests: deterministic test files, their SHA-256 digests, the received-files
// folder path and waiting for a single event line.
class FileEndToEndTest : public ZpEndToEndTest {
 protected:
  // A file of `size` pseudo-random bytes.
  std::string MakeFile(const std::string& name, size_t size, unsigned seed = 1) {
    const std::string path = tmp.Path() + name;
    std::ofstream f(path, std::ios::binary);
    std::mt19937_64 rng(seed);
    // One block is 65536 words of 8 bytes, 524288 bytes, refilled from the generator on each pass.
    // The same seed always yields the same bytes.
    std::vector<uint64_t> block(1 << 16);
    for (size_t done = 0; done < size;) {
      for (auto& w : block) w = rng();
      // The last write is cut to what is left; for example (9 << 20) + 123 = 9437307 bytes is 18
      // full blocks plus 123 bytes.
      size_t n = std::min(size - done, block.size() * 8);
      f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
      done += n;
    }
    return path;
  }
  // Hashes by running sha256sum and keeping the first 64 characters of its output line, the hex
  // digest. Returns "?" if the tool fails or prints nothing.
  static std::string Sha256(const std::string& path) {
    ZpProcess p({"/usr/bin/sha256sum", path});
    p.CloseStdin();
    if (p.Wait(120000) != 0 || p.Lines().empty()) return "?";
    return p.Lines()[0].substr(0, 64);
  }
  // Default folder where the client saves accepted files when no target folder is given.
  std::string RecvDir(const std::string& login) {
    return Docs(login) + "/Marten Files/" + login + "/FileRecv/";
  }
  // Returns the first line whose "event" field matches, or an empty string if none comes within
  // `ms`.
  static std::string Event(ZpProcess& p, const std::string& event, int ms = kWaitMs) {
    auto l = p.WaitLine([&](const std::string& x) { return JsonField(x, "event") == event; }, ms);
    return l ? *l : "";
  }
};

TEST_F(FileEndToEndTest, DirectTransferArrivesIdentical) {
  const std::string file = MakeFile("report.bin", (9u << 20) + 123);  // three chunks, the last short
  const std::string into = tmp.Path() + "bob-in";
  // With `--accept-files`, bob takes the offer into `into`; with `--count 1` he exits after one
  // file.
  auto bob = Cli("bob", {"listen", "--accept-files", into, "--count", "1", "--seconds", "120"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  Lines out;
  ASSERT_EQ(Run("alice", {"send-file", Id("bob"), file}, &out), 0);
  ASSERT_EQ(bob->Wait(120000), 0) << bob->Stderr();
  const std::string done = Event(*bob, "file-done");
  ASSERT_FALSE(done.empty()) << Join(bob->Lines()) << bob->Stderr() << Join(out) << server->Stderr();
  // The file keeps its offered name inside the folder bob gave, and its digest must equal the
  // source's.
  EXPECT_EQ(JsonField(done, "path"), into + "/report.bin");
  EXPECT_EQ(Sha256(JsonField(done, "path")), Sha256(file));
  EXPECT_FALSE(Events(bob->Lines(), "file-progress").empty());
  EXPECT_EQ(Events(out, "file-done").size(), 1u);
}

TEST_F(FileEndToEndTest, RefusedOfferFailsTheSend) {
  const std::string file = MakeFile("nope.bin", 1000);
  auto bob = Cli("bob", {"listen", "--refuse-files", "--seconds", "60"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  auto alice = Cli("alice", {"send-file", Id("bob"), file});
  alice->CloseStdin();
  // A refused offer makes the sender exit with code 3 and report either file-cancelled or
  // file-failed.
  EXPECT_EQ(alice->Wait(60000), 3) << alice->Stderr();
  EXPECT_FALSE(Events(alice->Lines(), "file-cancelled").empty() &&
               Events(alice->Lines(), "file-failed").empty());
  EXPECT_TRUE(Events(bob->Lines(), "file-done").empty());
}

TEST_F(FileEndToEndTest, SenderOrReceiverCancelsARunningTransfer) {
  // 96u << 20 = 100663296 bytes, large enough that the cancel lands while chunks are still
  // flowing.
  const std::string file = MakeFile("big.bin", 96u << 20);
  // Runs once with each side cancelling. Each pass gets its own folder, so the partial-file check
  // of one pass is not affected by the other.
  for (bool senderCancels : {true, false}) {
    SCOPED_TRACE(senderCancels ? "sender cancels" : "receiver cancels");
    const std::string into = tmp.Path() + (senderCancels ? "in-1" : "in-2");
    fs::create_directories(into);
    auto bob = Cli("bob", {"shell"});
    ASSERT_TRUE(bob->WaitContains("\"event\":\"ready\""));
    auto alice = Cli("alice", {"shell"});
    ASSERT_TRUE(alice->WaitContains("\"event\":\"ready\""));
    alice->Write("send-file " + Id("bob") + " " + file + "\n");
    const std::string offer = Event(*bob, "file-offer");
    ASSERT_FALSE(offer.empty());
    const std::string fileID = JsonField(offer, "fileID");
    // The fileID from the offer is what the accept, cancel and refuse commands refer to.
    bob->Write("accept " + fileID + " " + into + "\n");
    // Waiting for the first progress makes sure the cancel hits a running transfer and not a
    // pending offer.
    ASSERT_FALSE(Event(*bob, "file-progress").empty());
    if (senderCancels) {
      alice->Write("cancel " + fileID + "\n");
    } else {
      bob->Write("refuse " + fileID + "\n");
    }
    // Whichever side cancels, both sides must report file-cancelled.
    EXPECT_FALSE(Event(*alice, "file-cancelled").empty()) << ::testing::PrintToString(alice->Lines());
    EXPECT_FALSE(Event(*bob, "file-cancelled").empty()) << ::testing::PrintToString(bob->Lines());
    EXPECT_FALSE(fs::exists(into + "/big.bin"));  // the partial file is gone
    alice->Write("quit\n");
    bob->Write("quit\n");
    EXPECT_EQ(alice->Wait(60000), 0);
    EXPECT_EQ(bob->Wait(60000), 0);
  }
}

TEST_F(FileEndToEndTest, OfflineFileFetchedAtNextLoginAndLaterWaits) {
  // With debug output the server logs the "later" answer it gets.
  StopServer();
  // Ports 0 and 0 pick new free ports. Cli reads `port`, which StartServer updates, so later
  // clients follow the restarted server.
  StartServer(0, 0, {}, {"ZPROV_DEBUG=1"});
  // (4u << 20) + 1 = 4194305 bytes, seed 7.
  const std::string file = MakeFile("later.bin", (4u << 20) + 1, 7);
  Lines sent;
  ASSERT_EQ(Run("alice", {"send-file", Id("carol"), file, "--offline"}, &sent), 0);
  // "Receive later": the offer comes, is put off, and comes again at the next login.
  auto first = Cli("carol", {"listen", "--later", "--seconds", "60"});
  const std::string offer = Event(*first, "file-offer");
  ASSERT_FALSE(offer.empty());
  // The debug line with the offer's fileID shows the server recorded the "later" answer before
  // carol's client is stopped.
  ASSERT_TRUE(server->WaitStderr("offline file kept for later: " + JsonField(offer, "fileID")))
      << server->Stderr();
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(60000), 0);
  const std::string into = tmp.Path() + "carol-in";
  Lines second;
  // At the next login the postponed offer comes again and is accepted into `into`.
  ASSERT_EQ(Run("carol", {"listen", "--accept-files", into, "--count", "1", "--seconds", "120"}, &second), 0);
  auto done = Events(second, "file-done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(Sha256(JsonField(done[0], "path")), Sha256(file));
  // Fetched once: a third login is offered only a file sent since; the offers come in one list,
  // so the first file, had it been kept, would be offered with it.
  const std::string probe = MakeFile("probe.bin", 100, 8);
  ASSERT_EQ(Run("alice", {"send-file", Id("carol"), probe, "--offline"}), 0);
  Lines third;
  ASSERT_EQ(Run("carol", {"listen", "--accept-files", into, "--count", "1", "--seconds", "120"}, &third), 0);
  // A single offer, and it is the probe: the first file was not offered a second time.
  auto offers = Events(third, "file-offer");
  ASSERT_EQ(offers.size(), 1u) << Join(third);
  EXPECT_EQ(JsonField(offers[0], "name"), "probe.bin");
}

TEST_F(FileEndToEndTest, TeamFileReachesTheMembers) {
  Lines created;
  ASSERT_EQ(Run("alice", {"team-create", "文件组", Id("bob")}, &created), 0);
  const std::string team = JsonField(Events(created, "team-created").at(0), "team");
  const std::string file = MakeFile("team.bin", 5000, 9);
  const std::string into = tmp.Path() + "bob-team";
  auto bob = Cli("bob", {"listen", "--accept-files", into, "--count", "1", "--seconds", "120"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  ASSERT_EQ(Run("alice", {"send-team-file", team, file}), 0);
  ASSERT_EQ(bob->Wait(120000), 0) << bob->Stderr();
  auto offers = Events(bob->Lines(), "file-offer");
  ASSERT_EQ(offers.size(), 1u);
  // A team file offer carries "team": true.
  EXPECT_NE(offers[0].find("\"team\":true"), std::string::npos);
  EXPECT_EQ(Sha256(JsonField(Events(bob->Lines(), "file-done").at(0), "path")), Sha256(file));
  // carol is not a member: she is offered only the file of a team of hers, which comes in the
  // same list as the first file would.
  Lines other;
  // Carol gets a team of her own, so her only offer should be the probe sent to it.
  ASSERT_EQ(Run("alice", {"team-create", "另一组", Id("carol")}, &other), 0);
  const std::string herTeam = JsonField(Events(other, "team-created").at(0), "team");
  const std::string probe = MakeFile("probe.bin", 100, 10);
  ASSERT_EQ(Run("alice", {"send-team-file", herTeam, probe}), 0);
  Lines carol;
  ASSERT_EQ(Run("carol",
                {"listen", "--accept-files", tmp.Path() + "carol-team", "--count", "1", "--seconds", "120"},
                &carol),
            0);
  auto carolOffers = Events(carol, "file-offer");
  ASSERT_EQ(carolOffers.size(), 1u) << Join(carol);
  EXPECT_EQ(JsonField(carolOffers[0], "name"), "probe.bin");
}

// An offer whose name climbs out of the folder is saved inside the received-files folder.
TEST_F(FileEndToEndTest, OfferedNameIsReducedToAPlainName) {
  // With `--accept` and no folder, accepted files go to the default received-files folder.
  auto bob = Cli("bob", {"listen", "--accept", "--seconds", "60"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  const int fd = RawLogin("alice");
  ASSERT_GE(fd, 0);
  const std::string bytes = Frame(ZpCommand::cmdFileOffer, [&](TzpNetPacket& p) {
    // A hand-made offer that sets the target, sender, fileID and the name to be saved.
    p.WriteText(Id("bob")).WriteText(Id("alice")).WriteText("0b6b1e2c-5f6e-4a2b-9c3d-1e2f3a4b5c6d");
    // The name carries parent-folder steps and a control byte; the offered size is 10.
    p.WriteText("../../../evil\x01.txt").WriteInt64(10);
  });
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  const std::string offer = Event(*bob, "file-offer");
  ASSERT_FALSE(offer.empty());
  // Both the folder steps and the control byte are stripped, leaving "evil.txt".
  EXPECT_EQ(JsonField(offer, "name"), "evil.txt");
  // The accepted file is opened in the received-files folder, and nowhere else.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(RecvDir("bob") + "evil.txt"); }));
  close(fd);
  // Neither folder above the received-files folder gains the file.
  EXPECT_FALSE(fs::exists(Docs("bob") + "/evil.txt"));
  EXPECT_FALSE(fs::exists(Docs("bob") + "/Marten Files/evil.txt"));
  bob->Signal(SIGTERM);
  bob->Wait(60000);
}

TEST_F(FileEndToEndTest, ServerRestartedDuringALargeTransfer) {
  // 200u << 20 = 209715200 bytes, large enough to still be transferring when the server is killed.
  const std::string file = MakeFile("large.bin", 200u << 20, 3);
  const std::string into = tmp.Path() + "bob-large";
  auto bob = Cli("bob", {"listen", "--accept-files", into, "--count", "1", "--seconds", "300"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  // The sender keeps running, as a desktop client does, to answer the receiver's requests for
  // whatever the restart lost.
  auto alice = Cli("alice", {"shell"});
  ASSERT_TRUE(alice->WaitContains("\"event\":\"ready\""));
  alice->Write("send-file " + Id("bob") + " " + file + "\n");
  // The first progress comes as the chunks start to flow: the server goes right then.
  ASSERT_FALSE(Event(*bob, "file-progress", 120000).empty()) << ::testing::PrintToString(bob->Lines());
  // The same ports are reused so both clients can reconnect to the restarted server.
  const uint16_t same = port, sameFile = filePort;
  server->Signal(SIGKILL);
  server->Wait(kWaitMs);
  server.reset();
  // This confirms the kill actually interrupted a running transfer.
  ASSERT_TRUE(Events(bob->Lines(), "file-done").empty()) << "the transfer ended before the server went";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  StartServer(same, sameFile);
  // Up to 240 s is allowed for the clients to reconnect and the receiver to get back whatever the
  // restart lost.
  const std::string done = Event(*bob, "file-done", 240000);
  ASSERT_FALSE(done.empty()) << ::testing::PrintToString(bob->Lines())
                             << ::testing::PrintToString(alice->Lines()) << server->Stderr();
  EXPECT_EQ(bob->Wait(60000), 0) << bob->Stderr();
  alice->Write("quit\n");
  EXPECT_EQ(alice->Wait(60000), 0) << alice->Stderr();
  // The finished file must match the source byte for byte despite the restart.
  EXPECT_EQ(Sha256(JsonField(done, "path")), Sha256(file));
}

}  // namespace
