#pragma once
// Stored files going out on the file port: downloads (282 offline, 292 team) streamed with a few
// chunks in flight, the list of what waits for a user (288, and 298 for team files), and the
// answers that end a stored file for one side (284–286, 294–296). Logic thread.
//
//   282  str file id                      284 / 285 / 286  str file id
//   292  str team id, str me, str file id    295 / 296     str team id, str me, str file id
//   294  str file id
//   288 reply: records laid out as 287 (receiver, sender, file id, name, i64 size)
//   298: records laid out as 297 (team id, sender, file id, name, i64 size)
#include <cstddef>
#include <cstdint>

class TzpFileConnections;
class TzpFileDisk;
class TzpFileReplies;
class TzpNetPacket;
class TzpReplySender;
class TzpStoredFileRepository;
class TzpStoredFiles;
class TzpTeamRepository;
struct TzpFileDownload;
struct TzpFileSession;
struct TzpStoredFileRow;

class TzpFileDownloads {
 public:
  // Chunks of downloads in flight on one connection.
  static constexpr size_t kDownloadChunksInFlight = 4;

  TzpFileDownloads(TzpTeamRepository& teams, TzpStoredFileRepository& files, TzpFileDisk& disk,
                   TzpStoredFiles& stored, TzpFileReplies& replies, TzpFileConnections& connections,
                   TzpReplySender& sender)
      : teams_(teams),
        files_(files),
        disk_(disk),
        stored_(stored),
        replies_(replies),
        connections_(connections),
        sender_(sender) {}

  void OnOfflineDownload(TzpFileSession& s, TzpNetPacket& p);
  void OnTeamDownload(TzpFileSession& s, TzpNetPacket& p);
  void OnFileList(TzpFileSession& s);
  // 284, 285, 286.
  void OnOfflineAnswer(TzpFileSession& s, TzpNetPacket& p);
  // 294, 295, 296.
  void OnTeamAnswer(TzpFileSession& s, TzpNetPacket& p);
  // A chunk of the download finished its write; `delivered` when the connection still stood.
  void OnChunkWritten(TzpFileSession& s, uint64_t downloadId, bool delivered);

 private:
  void StartDownload(TzpFileSession& s, const TzpStoredFileRow& row);
  void PumpDownloads(TzpFileSession& s);
  void OnDownloadDelivered(TzpFileSession& s, const TzpFileDownload& d);

  TzpTeamRepository& teams_;
  TzpStoredFileRepository& files_;
  TzpFileDisk& disk_;
  TzpStoredFiles& stored_;
  TzpFileReplies& replies_;
  TzpFileConnections& connections_;
  TzpReplySender& sender_;
  uint64_t nextDownloadId_ = 1;
};
