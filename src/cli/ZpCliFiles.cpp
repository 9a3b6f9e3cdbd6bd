/*
 * Adapts the file transfer manager to the headless client: the manager it owns reports every file
 * event back through this object, which prints each as a JSON line, answers offers by the policy
 * set beforehand, and records how each transfer ended. Outcomes and per-file progress times live
 * in maps keyed by file ID. The policy is read when an offer arrives, so it must be set before
 * offers can come in.
 */
#include "cli/ZpCliFiles.h"

#include "cli/ZpJson.h"
#include "filetransfer/TzpChatFile.h"
#include "model/TzpUserMgr.h"
#include "session/TzpClientMgr.h"

ZpCliFiles::ZpCliFiles(zp::TzpMessageLoop* loop, TzpClientMgr& session)
    : session_(session),
      mgr_(std::make_unique<TzpFileTransferMgr>(*this, session.FileSocket(), session.UdpSocket(), session,
                                                session.Config(), session.Globals(), session.Ui(), loop)) {}

// Members are destroyed in reverse declaration order, which would drop the maps before mgr_;
// resetting mgr_ first keeps them alive for anything the manager reports while it shuts down.
ZpCliFiles::~ZpCliFiles() { mgr_.reset(); }

// Unknown IDs also give nullopt; false stands for both failure and cancellation.
std::optional<bool> ZpCliFiles::Outcome(const std::string& fileID) const {
  auto it = outcomes_.find(fileID);
  if (it == outcomes_.end()) return std::nullopt;
  return it->second;
}

void ZpCliFiles::ItemAdded(const TzpFileItem&) {}

void ZpCliFiles::ItemChanged(const TzpFileItem& item) {
  if (!item.started) return;
  auto now = std::chrono::steady_clock::now();
  // operator[] gives a new file a default time point at the clock's epoch, so its first update
  // passes the interval check.
  auto& last = lastProgress_[item.fileID];
  // Updates below 100% print at most once per kProgressIntervalMs: with prints at 0 ms, an update
  // at 250 ms is dropped and one at 310 ms prints; a 100% update always prints.
  if (item.percent < 100 && now - last < std::chrono::milliseconds(kProgressIntervalMs)) return;
  last = now;
  ZpJson j;
  j.Str("event", "file-progress").Str("fileID", item.fileID).Str("name", item.fileName);
  j.Int("percent", item.percent).Str("speed", item.speed);
  EmitJson(j);
}

void ZpCliFiles::OfferArrived(const TzpFileItem& item, const std::string& senderID) {
  // When no chat file record is found, the offer is reported as not being a team one.
  const TzpChatFile* file = mgr_->FindChatFile(item.fileID);
  const bool team = file && !file->teamID.empty();
  ZpJson j;
  j.Str("event", "file-offer").Str("fileID", item.fileID).Str("from", senderID).Str("owner", item.owner);
  j.Str("name", item.fileName).Str("size", item.sizeText).Bool("offline", item.offline).Bool("team", team);
  EmitJson(j);
  // The offer line is emitted before the policy acts on it; kIgnore leaves the offer unanswered.
  switch (policy_) {
    case Policy::kAccept:
      mgr_->AcceptInto(item.fileID, folder_);
      break;
    case Policy::kAcceptHere:
      mgr_->Accept(item.fileID);
      break;
    case Policy::kRefuse:
      mgr_->Refuse(item.fileID);
      break;
    case Policy::kLater:
      mgr_->ReceiveLater(item.fileID);
      break;
    case Policy::kIgnore:
      break;
  }
}

void ZpCliFiles::OfferAnswered(const std::string& fileID, bool accepted) {
  EmitJson(ZpJson().Str("event", "file-answered").Str("fileID", fileID).Bool("accepted", accepted));
}

void ZpCliFiles::Notice(const TzpFileNotice& n) {
  const char* event = n.kind == TzpFileNoticeKind::kSuccess   ? "file-done"
                      : n.kind == TzpFileNoticeKind::kFailure ? "file-failed"
                                                              : "file-cancelled";
  ZpJson j;
  j.Str("event", event).Str("fileID", n.fileID).Str("key", n.key).Str("name", n.fileName);
  j.Str("path", n.filePath).Bool("sending", n.sending).Str("text", n.text);
  EmitJson(j);
  // A later notice for the same ID overwrites the earlier outcome.
  outcomes_[n.fileID] = n.kind == TzpFileNoticeKind::kSuccess;
  // Only successful incoming files count, so files this client sends never raise ReceivedFiles.
  if (n.kind == TzpFileNoticeKind::kSuccess && !n.sending) ++received_;
  // Dropping the entry keeps the map limited to transfers in flight, and a reused ID prints its
  // first progress at once.
  lastProgress_.erase(n.fileID);
}

std::string ZpCliFiles::DisplayName(const std::string& userID) {
  std::string name = session_.Users().GetUserName(userID);
  // Falls back to the raw ID when the user list has no name for it.
  return name.empty() ? userID : name;
}
