/*
 * Sends the file port's refusals and offers of stored files to a client. Refuse can remember, per
 * session, the file ids already refused, so a stream of chunks gets one answer. Offer uses the
 * user's file connection first and the messaging one otherwise.
 */
#include "server/TzpFileReplies.h"

#include "foundation/TzpNetPacket.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/ZpCommand.h"
#include "server/TzpFileConnections.h"
#include "server/TzpReplySender.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"
#include "server/TzpStoredFileRepository.h"

void TzpFileReplies::Refuse(TzpFileSession& s, TzpStoredKind kind, const std::string& fileID,
                            const std::string& text, TzpRefusalRepeat repeat) {
  if (repeat == TzpRefusalRepeat::kOnce) {
    if (s.refused.count(fileID)) return;
    // The remembered ids are capped at 256, and the entry at the set's beginning is removed to
    // make room.
    if (s.refused.size() >= kMaxRefusalsRemembered) s.refused.erase(s.refused.begin());
    s.refused.insert(fileID);
  }
  zpserver::Log("refused file " + zpserver::LogSafe(fileID) + " of " + zpserver::Who(s) + ": " + text);
  TzpRef<TzpNetPacket> p = sender_.Begin(
      kind == TzpStoredKind::kTeam ? ZpCommand::cmdTeamUploadReady : ZpCommand::cmdOfflineUploadReady,
      TzpReplyResult::kFailed);
  // The reason goes first, then the file id, matching the 281 / 291 layout.
  p->WriteText(text).WriteText(fileID);
  sender_.Send(*s.unit, std::move(p));
}

bool TzpFileReplies::Offer(const std::string& userID, const TzpStoredFileRow& row) {
  TzpCommUnit* unit = nullptr;
  if (TzpFileSession* f = connections_.FileConnectionOf(userID)) {
    unit = f->unit.get();
  } else if (TzpSession* m = sessions_.FindUser(userID)) {
    unit = m->unit.get();
  }
  if (!unit) return false;
  TzpRef<TzpNetPacket> p =
      sender_.Begin(row.IsTeam() ? ZpCommand::cmdTeamFileOffer : ZpCommand::cmdOfflineFileOffer);
  // A team file's record leads with the team id, and an offline one with the receiver's user id.
  WriteOffer(*p, row.IsTeam() ? row.teamID : userID, row);
  return sender_.Send(*unit, std::move(p));
}

void TzpFileReplies::WriteOffer(TzpNetPacket& p, const std::string& lead, const TzpStoredFileRow& row) {
  WriteFileOffer(p, {lead, row.senderID, row.fileID, row.fileName, row.fileSize});
}
