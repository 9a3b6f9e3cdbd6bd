// One-to-one chunks (276): relayed from the sender's file connection to the receiver's, for an
// offer the receiver accepted on the messaging port. While a receiver has too many chunks
// waiting to be written, the connections that feed it are not read, so their clients' sends
// back up instead of the server's memory.
//
//   276  str receiver id, str file id, i32 chunk index, i32 byte count n, bytes[n]
#include "filetransfer/ZpFileCommands.h"
#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSystem.h"
#include "server/TzpFileService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"

namespace {
// An offer's last-traffic time is written at most this often while its chunks flow.
constexpr int64_t kOfferTouchSeconds = 60;
}  // namespace

void TzpFileService::OnDirectChunk(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string receiverID = r.Text(kMaxIdBytes);
  const std::string fileID = r.Text(kMaxIdBytes);
  const int32_t index = r.Int32();
  const int32_t count = r.Int32();
  r.Bytes(count > 0 ? size_t(count) : 0);
  if (!r.Ok() || count <= 0 || r.Remaining() != 0) return Drop(s, p, "malformed chunk");

  const auto offer = store_.FindDirectOffer(fileID);
  if (!offer || !offer->accepted || offer->senderID != s.userID || offer->receiverID != receiverID)
    return Drop(s, p, "chunk of no accepted offer " + zpserver::LogSafe(fileID));
  if (count != zpserver::ChunkBytes(offer->fileSize, index))
    return Drop(s, p,
                "chunk " + std::to_string(index) + " of " + std::to_string(count) + " bytes out of range");

  const int64_t now = TzpServerStore::NowSeconds();
  if (now - offer->lastAt >= kOfferTouchSeconds) store_.TouchDirectOffer(fileID, now);
  // A receiver without a file connection asks for what it lacks once it is back.
  TzpFileSession* target = FileConnectionOf(receiverID);
  if (!target)
    return zpserver::Debug("chunk dropped: " + zpserver::LogSafe(receiverID) + " has no file connection");

  if (zp::DebugEnabled())
    zpserver::Debug("chunk " + std::to_string(index) + " of " + zpserver::LogSafe(fileID) + " relayed to " +
                    zpserver::LogSafe(receiverID));
  TzpNetPacket* out = Begin(cmdFileChunk);
  const std::string_view payload = r.Consumed();
  out->WriteBytes(payload.data(), payload.size());
  if (!SendTracked(*target, out, 0)) return;
  if (target->inFlight.size() >= kPauseSourcesAt && !s.readsPaused && target != &s) {
    s.unit->PauseReads();
    s.readsPaused = true;
    target->pausedSources.insert(s.id);
  }
}

void TzpFileService::ResumeSources(TzpFileSession& receiver) {
  for (uint64_t id : receiver.pausedSources) {
    TzpFileSession* source = FindById(id);
    if (!source || !source->readsPaused) continue;
    source->readsPaused = false;
    source->unit->ResumeReads();
  }
  receiver.pausedSources.clear();
}
