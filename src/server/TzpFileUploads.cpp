/*
 * Handles upload begins and chunks on the file port for the sending session. OnUploadBegin
 * validates the offer and either resumes a stored row that matches it or refuses. Otherwise it
 * checks size, quota, receiver or team membership and disk space, then adds a stored-file row,
 * creates its disk file and answers with Accept. OnUploadChunk finds the row by file id and checks
 * that it belongs to this sender and target. It then writes the chunk at its offset, marks it in
 * the row's bitmap and saves the row; the chunk that completes the file syncs it and calls
 * OnUploadComplete, which offers it to the receivers.
 */
#include "server/TzpFileUploads.h"

#include "foundation/TzpNetPacket.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpFileChunks.h"
#include "server/TzpFileDisk.h"
#include "server/TzpFileSession.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerConfig.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"
#include "server/TzpStoredFileRepository.h"
#include "server/TzpStoredFiles.h"
#include "server/TzpTeamRepository.h"

using namespace zpserver;

void TzpFileUploads::Accept(TzpFileSession& s, TzpStoredKind kind, const std::string& fileID) {
  TzpRef<TzpNetPacket> ok = sender_.Begin(kind == TzpStoredKind::kTeam ? ZpCommand::cmdTeamUploadReady
                                                                       : ZpCommand::cmdOfflineUploadReady);
  ok->WriteText(fileID);
  sender_.Send(*s.unit, std::move(ok));
}

void TzpFileUploads::OnUploadBegin(TzpFileSession& s, TzpNetPacket& p, TzpStoredKind kind) {
  const bool team = kind == TzpStoredKind::kTeam;
  TzpPayloadReader r(p);
  TzpFileOfferBody upload;
  if (!ReadFileOffer(r, upload, {kMaxIdBytes, kMaxFileNameBytes}) || upload.lead.empty() ||
      upload.fileID.empty())
    return Drop(s, p, "malformed upload");
  const std::string& lead = upload.lead;
  const std::string& senderID = upload.senderID;
  const std::string& fileID = upload.fileID;
  const std::string& fileName = upload.fileName;
  const int64_t size = upload.size;
  // The sender named in the offer must be this session's logged-in user, or the packet is dropped
  // without a reply.
  if (senderID != s.userID) return Drop(s, p, "forged sender " + LogSafe(senderID));

  // A file id already stored is resumed only when sender, kind, receiver or team, and size all
  // match the new offer; any other offer with that id is refused.
  if (auto existing = files_.FindStoredFile(fileID)) {
    // The same upload begun again (after a lost connection) carries on where it was.
    if (existing->senderID == s.userID && existing->IsTeam() == team &&
        (team ? existing->teamID : existing->receiverID) == lead && existing->fileSize == size)
      return Accept(s, kind, fileID);
    return replies_.Refuse(s, kind, fileID, TzpFileReplies::kFileIdTakenText);
  }
  // A zero or negative size is refused before the quota and disk checks add it to their totals.
  if (size <= 0) return replies_.Refuse(s, kind, fileID, TzpFileReplies::kBadSizeText);
  if (size > config_.maxFileBytes) return replies_.Refuse(s, kind, fileID, TzpFileReplies::kTooLargeText);
  if (team ? !teams_.IsTeamMember(lead, s.userID) : !org_.UserExists(lead))
    return replies_.Refuse(s, kind, fileID,
                           team ? TzpFileReplies::kNotMemberText : TzpFileReplies::kNoSuchReceiverText);
  // The quota counts everything this user already stores plus the new size: with a quota of 1000
  // bytes, 900 stored plus 200 offered is refused.
  if (files_.StoredBytesOf(s.userID) + size > config_.userQuotaBytes)
    return replies_.Refuse(s, kind, fileID, TzpFileReplies::kQuotaText);
  // The files of unfinished uploads are sparse: the free space does not show what they will take.
  if (disk_.FreeBytes() < size + kDiskReserveBytes + files_.UnfinishedBytes(kFileChunkBytes))
    return replies_.Refuse(s, kind, fileID, TzpFileReplies::kDiskFullText);

  TzpStoredFileRow row;
  row.fileID = fileID;
  row.senderID = s.userID;
  (team ? row.teamID : row.receiverID) = lead;
  row.fileName = fileName;
  row.fileSize = size;
  // One bit per chunk, rounded up to whole bytes and all clear at first: 10 chunks need (10 + 7) /
  // 8 = 2 bytes.
  row.chunks.assign(size_t((ChunkCount(size) + 7) / 8), 0);
  row.createdAt = row.lastAt = NowSeconds();
  // The row is added first because its key names the disk file; if creating that file throws, the
  // row is deleted again so no row is left without a file.
  const int64_t key = files_.AddStoredFile(row);
  try {
    disk_.Create(key, size);
  } catch (const std::exception& e) {
    Log(std::string("upload refused: ") + e.what());
    files_.DeleteStoredFile(key);
    return replies_.Refuse(s, kind, fileID, TzpFileReplies::kDiskErrorText);
  }
  Log(std::string(team ? "team" : "offline") + " upload " + LogSafe(fileID) + " of " + std::to_string(size) +
      " bytes from " + Who(s));
  Accept(s, kind, fileID);
}

void TzpFileUploads::OnUploadChunk(TzpFileSession& s, TzpNetPacket& p, TzpStoredKind kind) {
  const bool team = kind == TzpStoredKind::kTeam;
  TzpPayloadReader r(p);
  TzpFileChunkHeader chunk;
  ReadFileChunkHeader(r, chunk, kMaxIdBytes);
  const std::string& lead = chunk.target;
  const std::string& fileID = chunk.fileID;
  const int32_t index = chunk.index;
  const int32_t count = chunk.count;
  // A non-positive count reads no bytes, and the check below rejects it. A header that failed to
  // read shows in r.Ok(), and trailing bytes after the data also mark the chunk malformed.
  const std::string_view data = r.Bytes(count > 0 ? size_t(count) : 0);
  if (!r.Ok() || count <= 0 || r.Remaining() != 0) return Drop(s, p, "malformed chunk");

  auto row = files_.FindStoredFile(fileID);
  // An unknown file id is answered with a refusal rather than dropped.
  if (!row)
    return replies_.Refuse(s, kind, fileID, TzpFileReplies::kNoSuchUploadText, TzpRefusalRepeat::kOnce);
  if (row->senderID != s.userID) return Drop(s, p, "chunk of another user's upload " + LogSafe(fileID));
  if (row->IsTeam() != team || (team ? row->teamID : row->receiverID) != lead)
    return Drop(s, p, "chunk does not match its upload " + LogSafe(fileID));
  // The count must be exactly the size ChunkBytes gives for this index within the file's size; any
  // mismatch is dropped and logged as out of range.
  if (count != ChunkBytes(row->fileSize, index))
    return Drop(s, p,
                "chunk " + std::to_string(index) + " of " + std::to_string(count) + " bytes out of range");
  // A chunk sent again after a lost connection is already in.
  uint8_t& bits = row->chunks[size_t(index) / 8];
  // Chunk 11, for example, is byte 11 / 8 = 1, bit 11 % 8 = 3.
  const uint8_t bit = uint8_t(1u << (index % 8));
  // A complete file or a chunk already marked is ignored with no write and no reply.
  if (row->complete || (bits & bit)) return;

  try {
    // Each chunk is written at its fixed offset, index times kFileChunkBytes, so chunks may arrive
    // in any order.
    disk_.Write(row->keyID, int64_t(index) * kFileChunkBytes, data.data(), data.size());
    // The bit and the count change only after the write returns, so a chunk whose write throws is
    // never counted.
    bits |= bit;
    ++row->chunksIn;
    row->complete = row->chunksIn == ChunkCount(row->fileSize);
    // The finished file is synced to disk before the row is saved as complete and offered.
    if (row->complete) disk_.Sync(row->keyID);
  } catch (const std::exception& e) {
    Log(std::string("upload failed: ") + e.what());
    // Any disk failure hands the whole stored file to stored_.Delete, not only the chunk, and the
    // sender is told of a disk error.
    stored_.Delete(row->keyID, "not written");
    return replies_.Refuse(s, kind, fileID, TzpFileReplies::kDiskErrorText, TzpRefusalRepeat::kOnce);
  }
  row->lastAt = NowSeconds();
  // Bitmap, count, completion and time are saved after every accepted chunk, which lets a resumed
  // upload skip the chunks already in.
  files_.SetStoredFileChunks(row->keyID, row->chunks, row->chunksIn, row->complete, row->lastAt);
  if (row->complete) OnUploadComplete(*row);
}

void TzpFileUploads::OnUploadComplete(const TzpStoredFileRow& row) {
  Log("upload complete: " + LogSafe(row.fileID));
  if (!row.IsTeam()) {
    replies_.Offer(row.receiverID, row);
    return;
  }
  // The members of the moment are its receivers; each one is served once.
  std::vector<std::string> recipients;
  for (const TzpTeamMemberRow& m : teams_.TeamMembers(row.teamID))
    if (m.userID != row.senderID) recipients.push_back(m.userID);
  files_.AddTeamFileRecipients(row.keyID, recipients);
  for (const std::string& user : recipients) replies_.Offer(user, row);
  // This runs last, after the recipients are recorded and offered; with no other member, the
  // recorded list is empty.
  stored_.CheckTeamFileDone(row.keyID);
}
