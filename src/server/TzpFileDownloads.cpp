// Downloads of stored files (282 offline, 292 team), streamed with a few chunks in flight; the
// list of what waits for a user (288, and 298 for team files); the answers that end a stored
// file for one side (284–286, 294–296).
//
//   282  str file id                      284 / 285 / 286  str file id
//   292  str team id, str me, str file id    295 / 296     str team id, str me, str file id
//   294  str file id
//   288 reply: records laid out as 287 (receiver, sender, file id, name, i64 size)
//   298: records laid out as 297 (team id, sender, file id, name, i64 size)
#include <algorithm>

#include "filetransfer/ZpFileCommands.h"
#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "server/TzpFileDisk.h"
#include "server/TzpFileService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"

void TzpFileService::OnOfflineDownload(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed download");
  // Someone else's file is as unknown as a missing one.
  auto row = store_.FindStoredFile(fileID);
  if (!row || row->IsTeam() || row->receiverID != s.userID || !row->complete)
    return Refuse(s, false, fileID, kNoSuchFileText);
  StartDownload(s, *row);
}

void TzpFileService::OnTeamDownload(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  const std::string userID = r.Text(kMaxIdBytes);
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed team download");
  if (userID != s.userID) return Drop(s, p, "forged downloader " + zpserver::LogSafe(userID));
  auto row = store_.FindStoredFile(fileID);
  if (!row || row->teamID != teamID || !row->complete) return Refuse(s, true, fileID, kNoSuchFileText);
  if (!store_.IsTeamMember(teamID, s.userID)) return Refuse(s, true, fileID, kNotMemberText);
  StartDownload(s, *row);
}

void TzpFileService::StartDownload(TzpFileSession& s, const TzpStoredFileRow& row) {
  // One already running here delivers every chunk; asked again later, the file goes again.
  for (const TzpFileDownload& d : s.downloads)
    if (d.keyID == row.keyID) return;
  TzpFileDownload d;
  d.id = nextDownloadId_++;
  d.keyID = row.keyID;
  d.fileID = row.fileID;
  d.lead = row.IsTeam() ? row.teamID : s.userID;
  d.command = row.IsTeam() ? cmdTeamFileChunk : cmdOfflineFileChunk;
  d.fileSize = row.fileSize;
  d.chunkCount = zpserver::ChunkCount(row.fileSize);
  s.downloads.push_back(d);
  zpserver::Log("download " + zpserver::LogSafe(row.fileID) + " by " + Who(s));
  PumpDownloads(s);
}

void TzpFileService::PumpDownloads(TzpFileSession& s) {
  while (s.downloadsInFlight < kDownloadChunksInFlight) {
    auto d = std::find_if(s.downloads.begin(), s.downloads.end(),
                          [](const TzpFileDownload& x) { return x.next < x.chunkCount; });
    if (d == s.downloads.end()) return;
    const int64_t index = d->next;
    const int64_t bytes = zpserver::ChunkBytes(d->fileSize, index);
    TzpNetPacket* p = Begin(d->command);
    p->WriteText(d->lead).WriteText(d->fileID).WriteInt32(int32_t(index)).WriteInt32(int32_t(bytes));
    TzpEnhanceStream& st = p->Stream();
    const size_t at = st.Position();
    st.SetSize(at + size_t(bytes));
    if (!disk_->Read(d->keyID, index * zpserver::kFileChunkBytes, st.Memory() + at, size_t(bytes))) {
      p->Release();
      zpserver::Log("stored file " + std::to_string(d->keyID) + " cannot be read");
      const bool team = d->command == cmdTeamFileChunk;
      const std::string fileID = d->fileID;
      s.downloads.erase(d);
      Refuse(s, team, fileID, kNoSuchFileText);
      continue;
    }
    st.SetPosition(at + size_t(bytes));
    ++d->next;
    if (!SendTracked(s, p, d->id)) return;  // closing: its close ends the downloads
  }
}

void TzpFileService::OnDownloadDelivered(TzpFileSession& s, const TzpFileDownload& d) {
  zpserver::Log("download delivered: " + zpserver::LogSafe(d.fileID) + " to " + Who(s));
  const int64_t now = TzpServerStore::NowSeconds();
  if (d.command == cmdOfflineFileChunk) {
    store_.SetStoredFileDone(d.keyID, now);
    return;
  }
  store_.SetTeamFileState(d.keyID, s.userID, TzpTeamFileState::Fetched);
  store_.TouchStoredFile(d.keyID, now);
  CheckTeamFileDone(d.keyID);
}

void TzpFileService::CheckTeamFileDone(int64_t keyID) {
  if (store_.PendingTeamFileRecipients(keyID) == 0)
    store_.SetStoredFileDone(keyID, TzpServerStore::NowSeconds());
}

void TzpFileService::OnFileList(TzpFileSession& s) {
  TzpNetPacket* offline = Begin(cmdOfflineFileList);
  for (const TzpStoredFileRow& row : store_.WaitingOfflineFiles(s.userID))
    WriteOffer(*offline, s.userID, row);
  if (!Send(s.unit, offline)) return;
  const std::vector<TzpStoredFileRow> team = store_.WaitingTeamFiles(s.userID);
  if (team.empty()) return;
  TzpNetPacket* list = Begin(cmdTeamFileList);
  for (const TzpStoredFileRow& row : team) WriteOffer(*list, row.teamID, row);
  Send(s.unit, list);
}

void TzpFileService::OnOfflineAnswer(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed answer");
  const uint32_t cmd = p.Command();
  auto row = store_.FindStoredFile(fileID);
  if (!row || row->IsTeam()) return Drop(s, p, "no offline file " + zpserver::LogSafe(fileID));
  if ((cmd == cmdOfflineSendCancel ? row->senderID : row->receiverID) != s.userID)
    return Drop(s, p, "not a party to " + zpserver::LogSafe(fileID));
  if (cmd == cmdOfflineRecvLater)
    return zpserver::Debug("offline file kept for later: " + zpserver::LogSafe(fileID));
  DeleteStored(row->keyID,
               cmd == cmdOfflineSendCancel ? "cancelled by its sender" : "refused by its receiver");
}

void TzpFileService::OnTeamAnswer(TzpFileSession& s, TzpNetPacket& p) {
  const uint32_t cmd = p.Command();
  TzpPayloadReader r(p);
  std::string teamID, userID;
  if (cmd != cmdTeamSendCancel) {
    teamID = r.Text(kMaxIdBytes);
    userID = r.Text(kMaxIdBytes);
  }
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed answer");
  auto row = store_.FindStoredFile(fileID);
  if (!row || !row->IsTeam()) return Drop(s, p, "no team file " + zpserver::LogSafe(fileID));
  if (cmd == cmdTeamSendCancel) {
    if (row->senderID != s.userID) return Drop(s, p, "not the sender of " + zpserver::LogSafe(fileID));
    return DeleteStored(row->keyID, "cancelled by its sender");
  }
  if (userID != s.userID || teamID != row->teamID || !store_.TeamFileState(row->keyID, s.userID))
    return Drop(s, p, "not a receiver of " + zpserver::LogSafe(fileID));
  if (cmd == cmdTeamRecvLater)
    return zpserver::Debug("team file kept for later: " + zpserver::LogSafe(fileID));
  store_.SetTeamFileState(row->keyID, s.userID, TzpTeamFileState::Declined);
  CheckTeamFileDone(row->keyID);
}

void TzpFileService::DeleteStored(int64_t keyID, const std::string& why) {
  for (auto& [unit, s] : byUnit_) {
    // Chunks already written finish; nothing more of the file is read.
    std::erase_if(s->downloads, [&](const TzpFileDownload& d) { return d.keyID == keyID; });
  }
  disk_->Remove(keyID);
  store_.DeleteStoredFile(keyID);
  zpserver::Log("stored file " + std::to_string(keyID) + " deleted: " + why);
}
