#pragma once
// The file port: file logins, then routing to the relay of one-to-one chunks, the uploads into
// the store and the downloads out of it, with the files on disk under the data folder. Closes
// idle connections and receivers that stopped reading, and sweeps what has expired. Runs on the
// logic thread and shares the messaging port's sessions.
//
// It trusts nothing a client claims: a file login (251) is accepted only with the token the
// user's messaging login got in its reply (or, where the server takes legacy file logins and no
// token comes, for a user logged in on the messaging port from the same address); a refused one
// closes the connection. A file session ends with the messaging login it belongs to. Nothing but
// 251 and 452 is served before the file login; the sender of every command is the connection's
// user; a relayed chunk must belong to an offer its receiver accepted; every chunk's index and
// length must fit the file; team files go only to and from members. What is relayed to a slow
// receiver holds back the reads of its sources.
//
//   251  str user id [, str token]; the reply is the header only
#include <cstddef>
#include <cstdint>
#include <memory>

#include "server/TzpConnectionDeadlines.h"
#include "server/TzpConnectionSink.h"
#include "server/TzpFileChunks.h"
#include "server/TzpFileConnections.h"
#include "server/TzpFileDownloads.h"
#include "server/TzpFileRelay.h"
#include "server/TzpFileReplies.h"
#include "server/TzpFileUploads.h"
#include "server/TzpReplySender.h"
#include "server/TzpStoredFiles.h"

class TzpFileDisk;
class TzpNetPacketAllocator;
class TzpServerStore;
class TzpSessionRegistry;
struct TzpServerConfig;

class TzpFileService : public TzpConnectionSink {
 public:
  // Largest frame of the port: one chunk with its fields.
  static constexpr size_t kMaxFrameBytes = size_t(zpserver::kFileChunkBytes) + 64 * 1024;
  // Before the file login: the largest frame (a login is well under 1 KiB) and the output that may
  // wait for a peer that does not read.
  static constexpr size_t kPreLoginFrameBytes = 16 * 1024;
  static constexpr size_t kPreLoginOutputBytes = 64 * 1024;
  // Receive buffer of the port's reads.
  static constexpr uint32_t kReceiveChunkBytes = 256 * 1024;
  // A file fetched by all its receivers stays this long, so that a download cut short can be
  // asked for again; then it is deleted.
  static constexpr int64_t kFetchedGraceSeconds = 3600;
  // A one-to-one offer without any traffic for this long is forgotten.
  static constexpr int64_t kDirectOfferLifeSeconds = 86400;
  static constexpr int64_t kSweepEverySeconds = 60;

  // Raises std::runtime_error when the files folder cannot be made.
  TzpFileService(const TzpServerConfig& config, TzpServerStore& store, TzpSessionRegistry& sessions,
                 TzpNetPacketAllocator& outgoing);
  ~TzpFileService() override;

  void OnOpened(TzpRef<TzpCommUnit> unit) override;
  void OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) override;
  void OnClosed(TzpCommUnit* unit) override;
  void OnWritten(TzpCommUnit* unit, TzpNetPacket& packet) override;

  // Closes idle connections and receivers that stopped reading; sweeps now and then. Logic tick.
  void OnTick();
  // Deletes what has expired by `now` (seconds since 1970): files past their retention, fetched
  // files past their grace, forgotten offers.
  void SweepExpired(int64_t now);
  // Releases every connection (shutdown).
  void Clear() {
    relay_.Clear();
    connections_.Clear();
  }

  size_t ConnectionCount() const { return connections_.Count(); }
  // Chunks held for receivers whose file login is missing.
  size_t HeldChunkCount() const { return relay_.HeldCount(); }
  // The user's newest logged-in file connection, or null.
  const TzpFileSession* FileConnectionOf(const std::string& userID) const {
    return connections_.FileConnectionOf(userID);
  }

 private:
  void Dispatch(TzpFileSession& s, TzpNetPacket& p);
  void OnLogin(TzpFileSession& s, TzpNetPacket& p);
  // The messaging login ended: so do its file sessions.
  void EndFileSessions(uint64_t loginId);

  const TzpServerConfig& config_;
  TzpServerStore& store_;
  TzpSessionRegistry& sessions_;
  TzpConnectionDeadlines deadlines_;
  TzpReplySender sender_;
  std::unique_ptr<TzpFileDisk> disk_;
  TzpFileConnections connections_;
  TzpStoredFiles stored_;
  TzpFileReplies replies_;
  TzpFileRelay relay_;
  TzpFileUploads uploads_;
  TzpFileDownloads downloads_;
  int64_t lastSweep_ = 0;
};
