// Uploads into the store: offline files for one receiver and team files, begun with 280 / 290,
// answered with 281 / 291, their chunks (283 / 293) written by index. A file complete on disk is
// offered (287 / 297) to whoever of its receivers is online; the others find it in their list.
//
//   280  str receiver id, str sender id, str file id, str file name, i64 file size
//   290  str team id,     str sender id, str file id, str file name, i64 file size
//   281 / 291  header ok byte (0: refused, the header's text says why), str file id
//   283 / 293  str receiver id / team id, str file id, i32 chunk index, i32 byte count n, bytes[n]
#include "filetransfer/ZpFileCommands.h"
#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "server/TzpFileDisk.h"
#include "server/TzpFileService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

void TzpFileService::OnUploadBegin(TzpFileSession& s, TzpNetPacket& p, bool team) {
  TzpPayloadReader r(p);
  const std::string lead = r.Text(kMaxIdBytes);
  const std::string senderID = r.Text(kMaxIdBytes);
  const std::string fileID = r.Text(kMaxIdBytes);
  const std::string fileName = r.Text(kMaxFileNameBytes);
  const int64_t size = r.Int64();
  if (!r.Ok() || lead.empty() || fileID.empty()) return Drop(s, p, "malformed upload");
  if (senderID != s.userID) return Drop(s, p, "forged sender " + zpserver::LogSafe(senderID));
  const uint32_t reply = team ? cmdTeamUploadReady : cmdOfflineUploadReady;

  if (auto existing = store_.FindStoredFile(fileID)) {
    // The same upload begun again (after a lost connection) carries on where it was.
    if (existing->senderID == s.userID && existing->IsTeam() == team &&
        (team ? existing->teamID : existing->receiverID) == lead && existing->fileSize == size) {
      TzpNetPacket* ok = Begin(reply);
      ok->WriteText(fileID);
      Send(s.unit, ok);
      return;
    }
    return Refuse(s, team, fileID, kFileIdTakenText);
  }
  if (size <= 0) return Refuse(s, team, fileID, kBadSizeText);
  if (size > config_.maxFileBytes) return Refuse(s, team, fileID, kTooLargeText);
  if (team ? !store_.IsTeamMember(lead, s.userID) : !store_.UserExists(lead))
    return Refuse(s, team, fileID, team ? kNotMemberText : kNoSuchReceiverText);
  if (store_.StoredBytesOf(s.userID) + size > config_.userQuotaBytes)
    return Refuse(s, team, fileID, kQuotaText);
  if (disk_->FreeBytes() < size + kDiskReserveBytes) return Refuse(s, team, fileID, kDiskFullText);

  TzpStoredFileRow row;
  row.fileID = fileID;
  row.senderID = s.userID;
  (team ? row.teamID : row.receiverID) = lead;
  row.fileName = fileName;
  row.fileSize = size;
  row.chunks.assign(size_t((zpserver::ChunkCount(size) + 7) / 8), 0);
  row.createdAt = row.lastAt = TzpServerStore::NowSeconds();
  const int64_t key = store_.AddStoredFile(row);
  try {
    disk_->Create(key, size);
  } catch (const std::exception& e) {
    zpserver::Log(std::string("upload refused: ") + e.what());
    store_.DeleteStoredFile(key);
    return Refuse(s, team, fileID, kDiskErrorText);
  }
  zpserver::Log(std::string(team ? "team" : "offline") + " upload " + zpserver::LogSafe(fileID) + " of " +
                std::to_string(size) + " bytes from " + Who(s));
  TzpNetPacket* ok = Begin(reply);
  ok->WriteText(fileID);
  Send(s.unit, ok);
}

void TzpFileService::OnUploadChunk(TzpFileSession& s, TzpNetPacket& p, bool team) {
  TzpPayloadReader r(p);
  const std::string lead = r.Text(kMaxIdBytes);
  const std::string fileID = r.Text(kMaxIdBytes);
  const int32_t index = r.Int32();
  const int32_t count = r.Int32();
  const std::string_view data = r.Bytes(count > 0 ? size_t(count) : 0);
  if (!r.Ok() || count <= 0 || r.Remaining() != 0) return Drop(s, p, "malformed chunk");

  auto row = store_.FindStoredFile(fileID);
  if (!row) return Refuse(s, team, fileID, kNoSuchUploadText, true);
  if (row->senderID != s.userID)
    return Drop(s, p, "chunk of another user's upload " + zpserver::LogSafe(fileID));
  if (row->IsTeam() != team || (team ? row->teamID : row->receiverID) != lead)
    return Drop(s, p, "chunk does not match its upload " + zpserver::LogSafe(fileID));
  if (count != zpserver::ChunkBytes(row->fileSize, index))
    return Drop(s, p,
                "chunk " + std::to_string(index) + " of " + std::to_string(count) + " bytes out of range");
  // A chunk sent again after a lost connection is already in.
  uint8_t& bits = row->chunks[size_t(index) / 8];
  const uint8_t bit = uint8_t(1u << (index % 8));
  if (row->complete || (bits & bit)) return;

  try {
    disk_->Write(row->keyID, int64_t(index) * zpserver::kFileChunkBytes, data.data(), data.size());
    bits |= bit;
    ++row->chunksIn;
    row->complete = row->chunksIn == zpserver::ChunkCount(row->fileSize);
    if (row->complete) disk_->Sync(row->keyID);
  } catch (const std::exception& e) {
    zpserver::Log(std::string("upload failed: ") + e.what());
    DeleteStored(row->keyID, "not written");
    return Refuse(s, team, fileID, kDiskErrorText, true);
  }
  row->lastAt = TzpServerStore::NowSeconds();
  store_.SetStoredFileChunks(row->keyID, row->chunks, row->chunksIn, row->complete, row->lastAt);
  if (row->complete) OnUploadComplete(*row);
}

void TzpFileService::OnUploadComplete(const TzpStoredFileRow& row) {
  zpserver::Log("upload complete: " + zpserver::LogSafe(row.fileID));
  if (!row.IsTeam()) {
    Offer(row.receiverID, row);
    return;
  }
  // The members of the moment are its receivers; each one is served once.
  std::vector<std::string> recipients;
  for (const TzpTeamMemberRow& m : store_.TeamMembers(row.teamID))
    if (m.userID != row.senderID) recipients.push_back(m.userID);
  store_.AddTeamFileRecipients(row.keyID, recipients);
  for (const std::string& user : recipients) Offer(user, row);
  CheckTeamFileDone(row.keyID);
}

bool TzpFileService::Offer(const std::string& userID, const TzpStoredFileRow& row) {
  TzpCommUnit* unit = nullptr;
  if (TzpFileSession* f = FileConnectionOf(userID)) {
    unit = f->unit;
  } else if (TzpSession* m = sessions_.FindUser(userID)) {
    unit = m->unit;
  }
  if (!unit) return false;
  TzpNetPacket* p = Begin(row.IsTeam() ? cmdTeamFileOffer : cmdOfflineFileOffer);
  WriteOffer(*p, row.IsTeam() ? row.teamID : userID, row);
  return Send(unit, p);
}

void TzpFileService::WriteOffer(TzpNetPacket& p, const std::string& lead, const TzpStoredFileRow& row) {
  p.WriteText(lead)
      .WriteText(row.senderID)
      .WriteText(row.fileID)
      .WriteText(row.fileName)
      .WriteInt64(row.fileSize);
}

void TzpFileService::Refuse(TzpFileSession& s, bool team, const std::string& fileID, const std::string& text,
                            bool once) {
  if (once) {
    if (s.refused.count(fileID)) return;
    if (s.refused.size() >= kMaxRefusalsRemembered) s.refused.erase(s.refused.begin());
    s.refused.insert(fileID);
  }
  zpserver::Log("refused file " + zpserver::LogSafe(fileID) + " of " + Who(s) + ": " + text);
  TzpNetPacket* p = Begin(team ? cmdTeamUploadReady : cmdOfflineUploadReady, 0);
  p->WriteText(text).WriteText(fileID);
  Send(s.unit, p);
}
