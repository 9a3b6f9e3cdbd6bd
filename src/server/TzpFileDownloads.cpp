/*
 * Serves stored files on the file port. A download request is checked against its stored-file row,
 * then StartDownload queues a TzpFileDownload on the session. PumpDownloads keeps up to
 * kDownloadChunksInFlight chunk packets written, reading each chunk from disk straight into its
 * packet. OnChunkWritten runs as each tracked write completes, counts delivered chunks and refills
 * the pipeline. Once every chunk has been delivered, an offline file is marked done, or the
 * member's team state becomes Fetched. Answers to offers either delete the file, record a decline,
 * or only log a "later".
 */
#include "server/TzpFileDownloads.h"

#include <algorithm>

#include "foundation/TzpNetPacket.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpFileChunks.h"
#include "server/TzpFileConnections.h"
#include "server/TzpFileDisk.h"
#include "server/TzpFileReplies.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"
#include "server/TzpStoredFileRepository.h"
#include "server/TzpStoredFiles.h"
#include "server/TzpTeamRepository.h"

using namespace zpserver;

void TzpFileDownloads::OnOfflineDownload(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed download");
  // Someone else's file is as unknown as a missing one.
  auto row = files_.FindStoredFile(fileID);
  // Missing, team, someone else's and incomplete files all get the same refusal text.
  if (!row || row->IsTeam() || row->receiverID != s.userID || !row->complete)
    return replies_.Refuse(s, TzpStoredKind::kOffline, fileID, TzpFileReplies::kNoSuchFileText);
  StartDownload(s, *row);
}

void TzpFileDownloads::OnTeamDownload(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  const std::string userID = r.Text(kMaxIdBytes);
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed team download");
  // A mismatched downloader is treated as a forged packet and dropped, not refused.
  if (userID != s.userID) return Drop(s, p, "forged downloader " + LogSafe(userID));
  auto row = files_.FindStoredFile(fileID);
  if (!row || row->teamID != teamID || !row->complete)
    return replies_.Refuse(s, TzpStoredKind::kTeam, fileID, TzpFileReplies::kNoSuchFileText);
  // The file goes to the members it was offered to, while they stay members, and to its sender;
  // whoever joined the team later was never offered it.
  const bool recipient = files_.TeamFileState(row->keyID, s.userID).has_value();
  if (!teams_.IsTeamMember(teamID, s.userID) || (!recipient && row->senderID != s.userID))
    return replies_.Refuse(s, TzpStoredKind::kTeam, fileID, TzpFileReplies::kNotMemberText);
  StartDownload(s, *row);
}

void TzpFileDownloads::StartDownload(TzpFileSession& s, const TzpStoredFileRow& row) {
  // One already running here delivers every chunk; asked again later, the file goes again.
  for (const TzpFileDownload& d : s.downloads)
    if (d.keyID == row.keyID) return;
  TzpFileDownload d;
  d.id = nextDownloadId_++;
  d.keyID = row.keyID;
  d.fileID = row.fileID;
  // lead goes into each chunk header: the team ID for team files, the receiver's own ID for
  // offline ones.
  d.lead = row.IsTeam() ? row.teamID : s.userID;
  d.command = row.IsTeam() ? ZpCommand::cmdTeamFileChunk : ZpCommand::cmdOfflineFileChunk;
  d.fileSize = row.fileSize;
  d.chunkCount = ChunkCount(row.fileSize);
  s.downloads.push_back(d);
  Log("download " + LogSafe(row.fileID) + " by " + Who(s));
  PumpDownloads(s);
}

void TzpFileDownloads::PumpDownloads(TzpFileSession& s) {
  // The limit counts only download chunks in flight on this session.
  while (s.downloadsInFlight < kDownloadChunksInFlight) {
    // The first download with chunks left is always chosen, so downloads are sent one after
    // another in request order.
    auto d = std::find_if(s.downloads.begin(), s.downloads.end(),
                          [](const TzpFileDownload& x) { return x.next < x.chunkCount; });
    if (d == s.downloads.end()) return;
    const int64_t index = d->next;
    // For example, a 10 MiB file has 3 chunks, of 4 MiB, 4 MiB and 2 MiB.
    const int64_t bytes = ChunkBytes(d->fileSize, index);
    TzpRef<TzpNetPacket> p = sender_.Begin(d->command);
    WriteFileChunkHeader(*p, {d->lead, d->fileID, int32_t(index), int32_t(bytes)});
    TzpEnhanceStream& st = p->Stream();
    const size_t at = st.Position();
    // The stream is grown past the header so that the disk read lands directly in the packet's
    // memory.
    st.SetSize(at + size_t(bytes));
    if (!disk_.Read(d->keyID, index * kFileChunkBytes, st.Memory() + at, size_t(bytes))) {
      Log("stored file " + std::to_string(d->keyID) + " cannot be read");
      const TzpStoredKind kind =
          d->command == ZpCommand::cmdTeamFileChunk ? TzpStoredKind::kTeam : TzpStoredKind::kOffline;
      // fileID is copied because erasing the download invalidates d. The continue then moves on to
      // the next download.
      const std::string fileID = d->fileID;
      s.downloads.erase(d);
      replies_.Refuse(s, kind, fileID, TzpFileReplies::kNoSuchFileText);
      continue;
    }
    st.SetPosition(at + size_t(bytes));
    // next advances before the send, so a chunk is never queued twice.
    ++d->next;
    if (!connections_.SendTracked(s, std::move(p), d->id)) return;  // closing: its close ends the downloads
  }
}

void TzpFileDownloads::OnChunkWritten(TzpFileSession& s, uint64_t downloadId, bool delivered) {
  // Every tracked download chunk lowers the count, whether it was delivered or not, and even when
  // its download is gone.
  --s.downloadsInFlight;
  for (auto d = s.downloads.begin(); d != s.downloads.end(); ++d) {
    if (d->id != downloadId) continue;
    if (delivered && ++d->delivered == d->chunkCount) {
      // The download is copied before erase invalidates the iterator.
      const TzpFileDownload done = *d;
      s.downloads.erase(d);
      OnDownloadDelivered(s, done);
    }
    break;
  }
  PumpDownloads(s);
}

void TzpFileDownloads::OnDownloadDelivered(TzpFileSession& s, const TzpFileDownload& d) {
  Log("download delivered: " + LogSafe(d.fileID) + " to " + Who(s));
  const int64_t now = NowSeconds();
  if (d.command == ZpCommand::cmdOfflineFileChunk) {
    // An offline file is done once its single receiver has every chunk.
    files_.SetStoredFileDone(d.keyID, now);
    return;
  }
  // The member is marked Fetched and the row touched, then CheckTeamFileDone decides whether the
  // team file is finished.
  files_.SetTeamFileState(d.keyID, s.userID, TzpTeamFileState::Fetched);
  files_.TouchStoredFile(d.keyID, now);
  stored_.CheckTeamFileDone(d.keyID);
}

void TzpFileDownloads::OnFileList(TzpFileSession& s) {
  TzpRef<TzpNetPacket> offline = sender_.Begin(ZpCommand::cmdOfflineFileList);
  for (const TzpStoredFileRow& row : files_.WaitingOfflineFiles(s.userID))
    TzpFileReplies::WriteOffer(*offline, s.userID, row);
  // The offline list is sent even when it is empty. The team list is sent only when it has
  // entries, and only if the first send succeeded.
  if (!sender_.Send(*s.unit, std::move(offline))) return;
  const std::vector<TzpStoredFileRow> team = files_.WaitingTeamFiles(s.userID);
  if (team.empty()) return;
  TzpRef<TzpNetPacket> list = sender_.Begin(ZpCommand::cmdTeamFileList);
  for (const TzpStoredFileRow& row : team) TzpFileReplies::WriteOffer(*list, row.teamID, row);
  sender_.Send(*s.unit, std::move(list));
}

void TzpFileDownloads::OnOfflineAnswer(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed answer");
  const ZpCommand cmd = CommandOf(p);
  auto row = files_.FindStoredFile(fileID);
  if (!row || row->IsTeam()) return Drop(s, p, "no offline file " + LogSafe(fileID));
  // A cancel must come from the sender. Refusing or deferring must come from the receiver.
  const bool bySender = cmd == ZpCommand::cmdOfflineSendCancel;
  if ((bySender ? row->senderID : row->receiverID) != s.userID)
    return Drop(s, p, "not a party to " + LogSafe(fileID));
  // "Later" only logs and keeps the file as it is.
  if (cmd == ZpCommand::cmdOfflineRecvLater) return Debug("offline file kept for later: " + LogSafe(fileID));
  stored_.Delete(row->keyID, bySender ? "cancelled by its sender" : "refused by its receiver");
}

void TzpFileDownloads::OnTeamAnswer(TzpFileSession& s, TzpNetPacket& p) {
  const ZpCommand cmd = CommandOf(p);
  TzpPayloadReader r(p);
  std::string teamID, userID;
  // A sender's cancel carries only the fileID. Receiver answers carry the team and user IDs before
  // it.
  if (cmd != ZpCommand::cmdTeamSendCancel) {
    teamID = r.Text(kMaxIdBytes);
    userID = r.Text(kMaxIdBytes);
  }
  const std::string fileID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed answer");
  auto row = files_.FindStoredFile(fileID);
  if (!row || !row->IsTeam()) return Drop(s, p, "no team file " + LogSafe(fileID));
  if (cmd == ZpCommand::cmdTeamSendCancel) {
    if (row->senderID != s.userID) return Drop(s, p, "not the sender of " + LogSafe(fileID));
    return stored_.Delete(row->keyID, "cancelled by its sender");
  }
  if (userID != s.userID || teamID != row->teamID || !files_.TeamFileState(row->keyID, s.userID))
    return Drop(s, p, "not a receiver of " + LogSafe(fileID));
  if (cmd == ZpCommand::cmdTeamRecvLater) return Debug("team file kept for later: " + LogSafe(fileID));
  // The decline is recorded first, so the done check counts this member as finished.
  files_.SetTeamFileState(row->keyID, s.userID, TzpTeamFileState::Declined);
  stored_.CheckTeamFileDone(row->keyID);
}
