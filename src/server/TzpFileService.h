#pragma once
// The file port: file logins, chunks relayed between two users, offline files (upload, offer,
// download, cancel) and team files, with the files on disk under the data folder. Runs on the
// logic thread and shares the messaging port's sessions.
//
// It trusts nothing a client claims: a file login (251) is accepted only for a user logged in on
// the messaging port from the same address; nothing but 251 and 452 is served before it; the
// sender of every command is the connection's user; a relayed chunk must belong to an offer its
// receiver accepted; every chunk's index and length must fit the file; team files go only to and
// from members. What is relayed to a slow receiver holds back the reads of its sources.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/TzpConnectionSink.h"
#include "server/TzpFileChunks.h"
#include "server/TzpFileSession.h"
#include "server/TzpServerConfig.h"

class TzpFileDisk;
class TzpNetPacketAllocator;
class TzpPayloadReader;
class TzpServerStore;
class TzpSessionRegistry;
struct TzpStoredFileRow;

class TzpFileService : public TzpConnectionSink {
 public:
  // Caps on what the network may send, in wire bytes.
  static constexpr size_t kMaxIdBytes = 64;
  static constexpr size_t kMaxFileNameBytes = 1024;
  // Largest frame of the port: one chunk with its fields.
  static constexpr size_t kMaxFrameBytes = size_t(zpserver::kFileChunkBytes) + 64 * 1024;
  // Receive buffer of the port's reads.
  static constexpr uint32_t kReceiveChunkBytes = 256 * 1024;
  // Chunks relayed to a receiver and not yet written: at the first figure its sources stop being
  // read, at the second they are read again.
  static constexpr size_t kPauseSourcesAt = 8;
  static constexpr size_t kResumeSourcesAt = 2;
  // Chunks of downloads in flight on one connection.
  static constexpr size_t kDownloadChunksInFlight = 4;
  // A file fetched by all its receivers stays this long, so that a download cut short can be
  // asked for again; then it is deleted.
  static constexpr int64_t kFetchedGraceSeconds = 3600;
  // A one-to-one offer without any traffic for this long is forgotten.
  static constexpr int64_t kDirectOfferLifeSeconds = 86400;
  static constexpr int64_t kSweepEverySeconds = 60;
  // Free disk space left over when an upload is taken.
  static constexpr int64_t kDiskReserveBytes = int64_t(256) << 20;
  static constexpr size_t kMaxRefusalsRemembered = 256;

  // Texts of refusals.
  static constexpr char kLoginRefusedText[] = "请先登录消息服务器";
  static constexpr char kNoSuchUploadText[] = "服务器上没有这个上传";
  static constexpr char kNoSuchFileText[] = "服务器上没有这个文件";
  static constexpr char kBadSizeText[] = "文件大小错误";
  static constexpr char kTooLargeText[] = "文件超过服务器允许的大小";
  static constexpr char kQuotaText[] = "您在服务器上存放的文件已达上限";
  static constexpr char kDiskFullText[] = "服务器磁盘空间不足";
  static constexpr char kDiskErrorText[] = "服务器写文件错误";
  static constexpr char kNoSuchReceiverText[] = "接收者不存在";
  static constexpr char kNotMemberText[] = "您不是该讨论组的成员";
  static constexpr char kFileIdTakenText[] = "文件标识重复";

  // Raises std::runtime_error when the files folder cannot be made.
  TzpFileService(const TzpServerConfig& config, TzpServerStore& store, TzpSessionRegistry& sessions,
                 TzpNetPacketAllocator& outgoing);
  ~TzpFileService() override;

  void OnOpened(TzpCommUnit* unit) override;
  void OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) override;
  void OnClosed(TzpCommUnit* unit) override;
  void OnWritten(TzpCommUnit* unit, TzpNetPacket& packet) override;

  // Closes idle connections and receivers that stopped reading; sweeps now and then. Logic tick.
  void OnTick();
  // Deletes what has expired by `now` (seconds since 1970): files past their retention, fetched
  // files past their grace, forgotten offers.
  void SweepExpired(int64_t now);
  // Releases every connection (shutdown).
  void Clear();

  size_t ConnectionCount() const { return byUnit_.size(); }

 private:
  TzpFileSession* Find(TzpCommUnit* unit) const;
  TzpFileSession* FindById(uint64_t id) const;
  // The user's newest logged-in file connection, or null.
  TzpFileSession* FileConnectionOf(const std::string& userID) const;
  void Remove(TzpFileSession& s);
  // Ends the connection's login; the user's next newest connection receives instead.
  void Unbind(TzpFileSession& s);
  void Dispatch(TzpFileSession& s, TzpNetPacket& p);
  void Drop(const TzpFileSession& s, const TzpNetPacket& p, const std::string& why);
  std::string Who(const TzpFileSession& s) const;

  // Login (TzpFileService.cpp).
  void OnLogin(TzpFileSession& s, TzpNetPacket& p);

  // One-to-one chunks and holding back their sources (TzpFileRelay.cpp).
  void OnDirectChunk(TzpFileSession& s, TzpNetPacket& p);
  void ResumeSources(TzpFileSession& receiver);

  // Uploads into the store (TzpFileUploads.cpp).
  void OnUploadBegin(TzpFileSession& s, TzpNetPacket& p, bool team);
  void OnUploadChunk(TzpFileSession& s, TzpNetPacket& p, bool team);
  void OnUploadComplete(const TzpStoredFileRow& row);
  // An offer (287 or 297) to a user: on the file connection, else on the messaging one.
  bool Offer(const std::string& userID, const TzpStoredFileRow& row);
  // 281 / 291 refusing the file id with the text; with `once`, only the first time on this
  // connection (a stream of chunks gets one answer).
  void Refuse(TzpFileSession& s, bool team, const std::string& fileID, const std::string& text,
              bool once = false);

  // Downloads, lists, cancellations (TzpFileDownloads.cpp).
  void OnOfflineDownload(TzpFileSession& s, TzpNetPacket& p);
  void OnTeamDownload(TzpFileSession& s, TzpNetPacket& p);
  void StartDownload(TzpFileSession& s, const TzpStoredFileRow& row);
  void PumpDownloads(TzpFileSession& s);
  void OnDownloadDelivered(TzpFileSession& s, const TzpFileDownload& d);
  void OnFileList(TzpFileSession& s);
  void OnOfflineAnswer(TzpFileSession& s, TzpNetPacket& p);
  void OnTeamAnswer(TzpFileSession& s, TzpNetPacket& p);
  // Deletes the stored file and stops its downloads.
  void DeleteStored(int64_t keyID, const std::string& why);
  // Marks a team file done once no member is left to serve.
  void CheckTeamFileDone(int64_t keyID);

  // Packets: built from the outgoing pool, written and released.
  TzpNetPacket* Begin(uint32_t command, uint8_t success = 1);
  bool Send(TzpCommUnit* unit, TzpNetPacket* p);
  // Writes a chunk packet as one send and keeps it until its write completes (taking over the
  // caller's reference); false when the connection is closed.
  bool SendTracked(TzpFileSession& s, TzpNetPacket* p, uint64_t downloadId);
  static void WriteOffer(TzpNetPacket& p, const std::string& lead, const TzpStoredFileRow& row);

  const TzpServerConfig& config_;
  TzpServerStore& store_;
  TzpSessionRegistry& sessions_;
  TzpNetPacketAllocator& outgoing_;
  std::unique_ptr<TzpFileDisk> disk_;
  std::map<TzpCommUnit*, std::unique_ptr<TzpFileSession>> byUnit_;
  std::map<std::string, TzpFileSession*> byUser_;  // newest logged-in connection per user
  uint64_t nextSessionId_ = 1;
  uint64_t nextLoginSeq_ = 1;
  uint64_t nextDownloadId_ = 1;
  int64_t lastSweep_ = 0;
};
