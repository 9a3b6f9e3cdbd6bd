#include "server/TzpFileRelay.h"

#include "foundation/TzpNetPacket.h"
#include "platform/ZpSystem.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpDirectOfferRepository.h"
#include "server/TzpFileChunks.h"
#include "server/TzpFileConnections.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"

using namespace zpserver;

void TzpFileRelay::OnDirectChunk(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  TzpFileChunkHeader chunk;
  ReadFileChunkHeader(r, chunk, kMaxIdBytes);
  const std::string& receiverID = chunk.target;
  const std::string& fileID = chunk.fileID;
  const int32_t index = chunk.index;
  const int32_t count = chunk.count;
  r.Bytes(count > 0 ? size_t(count) : 0);
  if (!r.Ok() || count <= 0 || r.Remaining() != 0) return Drop(s, p, "malformed chunk");

  const auto offer = offers_.FindDirectOffer(fileID);
  if (!offer || !offer->accepted || offer->senderID != s.userID || offer->receiverID != receiverID)
    return Drop(s, p, "chunk of no accepted offer " + LogSafe(fileID));
  if (count != ChunkBytes(offer->fileSize, index))
    return Drop(s, p,
                "chunk " + std::to_string(index) + " of " + std::to_string(count) + " bytes out of range");

  const int64_t now = NowSeconds();
  if (now - offer->lastAt >= kOfferTouchSeconds) offers_.TouchDirectOffer(fileID, now);
  // A receiver without a file connection asks for what it lacks once it is back.
  TzpFileSession* target = connections_.FileConnectionOf(receiverID);
  if (!target) return Debug("chunk dropped: " + LogSafe(receiverID) + " has no file connection");

  if (zp::DebugEnabled())
    Debug("chunk " + std::to_string(index) + " of " + LogSafe(fileID) + " relayed to " + LogSafe(receiverID));
  TzpRef<TzpNetPacket> out = sender_.Begin(ZpCommand::cmdFileChunk);
  const std::string_view payload = r.Consumed();
  out->WriteBytes(payload.data(), payload.size());
  if (!connections_.SendTracked(*target, std::move(out), 0)) return;
  if (target->inFlight.size() >= kPauseSourcesAt && !s.readsPaused && target != &s) {
    s.unit->PauseReads();
    s.readsPaused = true;
    target->pausedSources.insert(s.id);
  }
}
