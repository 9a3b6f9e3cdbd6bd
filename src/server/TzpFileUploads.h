#pragma once
// Uploads into the store on the file port: offline files for one receiver and team files, begun
// with 280 / 290, answered with 281 / 291, their chunks (283 / 293) written by index. A file
// complete on disk is offered (287 / 297) to whoever of its receivers is online; the others find
// it in their list. Logic thread.
//
//   280  str receiver id, str sender id, str file id, str file name, i64 file size
//   290  str team id,     str sender id, str file id, str file name, i64 file size
//   281 / 291  header ok byte (0: refused, the header's text says why), str file id
//   283 / 293  str receiver id / team id, str file id, i32 chunk index, i32 byte count n, bytes[n]
#include <cstdint>

#include "server/TzpFileReplies.h"

class TzpFileDisk;
class TzpNetPacket;
class TzpOrganisationRepository;
class TzpReplySender;
class TzpStoredFileRepository;
class TzpStoredFiles;
class TzpTeamRepository;
struct TzpFileSession;
struct TzpServerConfig;
struct TzpStoredFileRow;

class TzpFileUploads {
 public:
  // Free disk space left over when an upload is taken, beyond what the unfinished uploads still
  // need.
  static constexpr int64_t kDiskReserveBytes = int64_t(256) << 20;

  TzpFileUploads(const TzpServerConfig& config, TzpOrganisationRepository& org, TzpTeamRepository& teams,
                 TzpStoredFileRepository& files, TzpFileDisk& disk, TzpStoredFiles& stored,
                 TzpFileReplies& replies, TzpReplySender& sender)
      : config_(config),
        org_(org),
        teams_(teams),
        files_(files),
        disk_(disk),
        stored_(stored),
        replies_(replies),
        sender_(sender) {}

  void OnUploadBegin(TzpFileSession& s, TzpNetPacket& p, TzpStoredKind kind);
  void OnUploadChunk(TzpFileSession& s, TzpNetPacket& p, TzpStoredKind kind);

 private:
  void OnUploadComplete(const TzpStoredFileRow& row);
  // 281 / 291 taking the file id.
  void Accept(TzpFileSession& s, TzpStoredKind kind, const std::string& fileID);

  const TzpServerConfig& config_;
  TzpOrganisationRepository& org_;
  TzpTeamRepository& teams_;
  TzpStoredFileRepository& files_;
  TzpFileDisk& disk_;
  TzpStoredFiles& stored_;
  TzpFileReplies& replies_;
  TzpReplySender& sender_;
};
