#pragma once
// The file port for tests: users online on the messaging port with a logged-in file connection,
// the payloads of the file commands, uploads chunk by chunk and downloads put back together.
#include <cstring>
#include <filesystem>
#include <random>

#include "ZpServerTestSupport.h"
#include "server/TzpFileChunks.h"
#include "server/TzpFileReplies.h"
#include "server/TzpFileService.h"

namespace zptest {

constexpr int64_t kChunk = zpserver::kFileChunkBytes;

// Seeded random bytes, so that a failure repeats.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const uint32_t v = gen();
    std::memcpy(&s[i], &v, 4);
  }
  for (size_t i = n & ~size_t(3); i < n; ++i) s[i] = char(gen());
  return s;
}

// 270 / 280 / 287: receiver, sender, file id, name, size.
inline std::string OfferBody(const std::string& lead, const std::string& sender, const std::string& fileID,
                             const std::string& name, int64_t size) {
  return Body([&](TzpNetPacket& p) {
    p.WriteText(lead).WriteText(sender).WriteText(fileID).WriteText(name).WriteInt64(size);
  });
}

// 276 / 283 / 293: lead, file id, index, count, bytes.
inline std::string ChunkBody(const std::string& lead, const std::string& fileID, int32_t index,
                             const std::string& bytes, int32_t count = -1) {
  return Body([&](TzpNetPacket& p) {
    p.WriteText(lead).WriteText(fileID).WriteInt32(index).WriteInt32(count < 0 ? int32_t(bytes.size())
                                                                               : count);
    p.WriteBytes(bytes.data(), bytes.size());
  });
}

inline std::string ChunkOf(const std::string& data, int64_t index) {
  return data.substr(size_t(index * kChunk), size_t(kChunk));
}

struct ReceivedChunk {
  std::string lead, fileID;
  int32_t index = -1, count = 0;
  std::string bytes;
};

inline ReceivedChunk ReadChunk(Packet& p) {
  ReceivedChunk c;
  c.lead = p.Text();
  c.fileID = p.Text();
  c.index = p.Int();
  c.count = p.Int();
  const size_t at = p.p->Position();
  c.bytes.assign(reinterpret_cast<const char*>(p.p->Memory()) + at, p.p->Size() - at - kEndMarkerLen);
  return c;
}

// A user online on the messaging port with a logged-in file connection.
struct Party {
  TestUser user;
  std::unique_ptr<ZpRawClient> msg, file;
};

// The barrier of a logged-in file connection: a download of a file id no file has, refused
// with that id.
inline ZpRawClient::Probe LoggedInFileProbe() {
  static const std::string kProbeFileID = "zp-barrier-probe";
  return {ZpCommand::cmdOfflineDownload, Body([](TzpNetPacket& p) { p.WriteText(kProbeFileID); }),
          [](Packet& p) {
            return p.Command() == ZpCommand::cmdOfflineUploadReady && !p.p->Succeeded() &&
                   p.Body().find(kProbeFileID) != std::string::npos;
          }};
}

class FileServerTest : public ServerTest {
 protected:
  // A file connection; nothing answers a barrier on it before its login.
  std::unique_ptr<ZpRawClient> ConnectFile(const char* localAddress = nullptr) {
    auto c = std::make_unique<ZpRawClient>(host->FilePort(), &packets, localAddress);
    EXPECT_TRUE(c->Connected());
    return c;
  }
  // Sends 251 for the user with the token of the user's newest login and returns the answer (null
  // when the server closed the connection instead).
  PacketPtr FileLogin(ZpRawClient& f, const std::string& userID) {
    return FileLoginWith(f, userID, fileTokens[userID]);
  }
  // Sends 251 with the token given ("" sends the user id alone, as a client without a token does).
  PacketPtr FileLoginWith(ZpRawClient& f, const std::string& userID, const std::string& token) {
    f.Send(ZpCommand::cmdFileLogin, [&](TzpNetPacket& p) {
      p.WriteText(userID);
      if (!token.empty()) p.WriteText(token);
    });
    PacketPtr reply = f.WaitFor(ZpCommand::cmdFileLogin);
    if (reply) f.SetProbe(LoggedInFileProbe());
    return reply;
  }
  Party Join(const TestUser& u) {
    Party party{u, Online(u), ConnectFile()};
    PacketPtr reply = FileLogin(*party.file, u.userID);
    EXPECT_TRUE(reply && reply->p->Succeeded()) << u.login;
    return party;
  }

  // Returns once the file port has handled everything the connection sent before.
  void SyncFile(ZpRawClient& f) { ASSERT_TRUE(f.Barrier()); }

  // Waits until the file port holds this many connections.
  bool WaitFileConnections(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      size_t now = 0;
      host->RunOnLoop([&] { now = host->Files().ConnectionCount(); });
      if (now == n) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(10000);
    }
  }

  // 280 (offline) or 290 (team); returns the answer (281 / 291).
  PacketPtr BeginUpload(ZpRawClient& f, bool team, const std::string& lead, const std::string& sender,
                        const std::string& fileID, const std::string& name, int64_t size) {
    f.SendBody(team ? ZpCommand::cmdTeamUploadBegin : ZpCommand::cmdOfflineUploadBegin,
               OfferBody(lead, sender, fileID, name, size));
    return f.WaitFor(team ? ZpCommand::cmdTeamUploadReady : ZpCommand::cmdOfflineUploadReady);
  }
  void SendChunks(ZpRawClient& f, ZpCommand cmd, const std::string& lead, const std::string& fileID,
                  const std::string& data) {
    for (int64_t i = 0; i < zpserver::ChunkCount(int64_t(data.size())); ++i)
      f.SendBody(cmd, ChunkBody(lead, fileID, int32_t(i), ChunkOf(data, i)));
  }
  // Begins the upload, expects it taken, sends every chunk.
  void Upload(ZpRawClient& f, bool team, const std::string& lead, const std::string& sender,
              const std::string& fileID, const std::string& name, const std::string& data) {
    PacketPtr ready = BeginUpload(f, team, lead, sender, fileID, name, int64_t(data.size()));
    ASSERT_TRUE(ready);
    ASSERT_TRUE(ready->p->Succeeded()) << ready->p->ErrorText();
    EXPECT_EQ(ready->Text(), fileID);
    SendChunks(f, team ? ZpCommand::cmdTeamFileChunk : ZpCommand::cmdOfflineFileChunk, lead, fileID, data);
  }

  // Takes chunks of the file until every one has come; returns the file's bytes ("" when some
  // did not come). Every chunk must carry `lead`.
  std::string Receive(ZpRawClient& f, ZpCommand cmd, const std::string& lead, const std::string& fileID,
                      int64_t size) {
    std::string data(size_t(size), '\0');
    std::vector<bool> got(size_t(zpserver::ChunkCount(size)));
    size_t left = got.size();
    while (left > 0) {
      PacketPtr p = f.WaitFor(cmd);
      if (!p) return {};
      ReceivedChunk c = ReadChunk(*p);
      EXPECT_EQ(c.lead, lead);
      EXPECT_EQ(c.fileID, fileID);
      EXPECT_EQ(c.count, zpserver::ChunkBytes(size, c.index));
      if (c.index < 0 || size_t(c.index) >= got.size() || int64_t(c.bytes.size()) != c.count) return {};
      std::memcpy(&data[size_t(c.index * kChunk)], c.bytes.data(), c.bytes.size());
      if (!got[size_t(c.index)]) --left;
      got[size_t(c.index)] = true;
    }
    return data;
  }

  // Stored files in the data folder (named by their key).
  size_t FilesOnDisk() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dataDir) / "files")) {
      const std::string name = e.path().filename().string();
      if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++n;
    }
    return n;
  }
};

}  // namespace zptest
