/*
 * Relays one-to-one chunks from the sender's file connection to the receiver's, each checked
 * against a stored offer that the receiver accepted. A chunk whose receiver has no file connection
 * is held with a shared reference to its packet, and its source's reads are paused.
 * OnReceiverLoggedIn sends the held chunks in arrival order. OnTick drops all of a receiver's held
 * chunks once the oldest has waited receiverWaitMs. Relay pauses a source once its target has
 * kPauseSourcesAt chunks in flight and records that source in the target's pausedSources.
 */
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
  // Skips the chunk bytes. A count of zero or less reads nothing and is then refused, and any
  // trailing byte fails the Remaining check.
  r.Bytes(count > 0 ? size_t(count) : 0);
  if (!r.Ok() || count <= 0 || r.Remaining() != 0) return Drop(s, p, "malformed chunk");

  const auto offer = offers_.FindDirectOffer(fileID);
  if (!offer || !offer->accepted || offer->senderID != s.userID || offer->receiverID != receiverID)
    return Drop(s, p, "chunk of no accepted offer " + LogSafe(fileID));
  if (count != ChunkBytes(offer->fileSize, index))
    return Drop(s, p,
                "chunk " + std::to_string(index) + " of " + std::to_string(count) + " bytes out of range");

  const int64_t now = NowSeconds();
  // The stored last-traffic time is rewritten at most once a minute: with lastAt 1000, a chunk at
  // 1059 writes nothing and one at 1060 does.
  if (now - offer->lastAt >= kOfferTouchSeconds) offers_.TouchDirectOffer(fileID, now);
  TzpFileSession* target = connections_.FileConnectionOf(receiverID);
  if (!target) {
    // Accepted before its file login, most likely: held a while, and its source waits with it.
    std::vector<Held>& waiting = held_[receiverID];
    if (waiting.size() >= kMaxHeldPerReceiver || heldCount_ >= kMaxHeldTotal) {
      // operator[] created this entry, and an empty one is erased so that OnTick, which reads
      // front(), never meets an empty list.
      if (waiting.empty()) held_.erase(receiverID);
      return Debug("chunk dropped: " + LogSafe(receiverID) + " has no file connection");
    }
    const std::string_view payload = r.Consumed();
    // This is the payload's offset inside the shared packet, so OnReceiverLoggedIn can rebuild the
    // view from it later.
    const size_t at = static_cast<size_t>(reinterpret_cast<const uint8_t*>(payload.data()) - p.Memory());
    waiting.push_back({s.id, TzpRef<TzpNetPacket>::Share(&p), at, payload.size(), zp::TickCount64()});
    ++heldCount_;
    if (!s.readsPaused) {
      s.unit->PauseReads();
      s.readsPaused = true;
    }
    return;
  }
  if (zp::DebugEnabled())
    Debug("chunk " + std::to_string(index) + " of " + LogSafe(fileID) + " relayed to " + LogSafe(receiverID));
  Relay(s, *target, r.Consumed());
}

void TzpFileRelay::Relay(TzpFileSession& source, TzpFileSession& target, std::string_view payload) {
  TzpRef<TzpNetPacket> out = sender_.Begin(ZpCommand::cmdFileChunk);
  out->WriteBytes(payload.data(), payload.size());
  if (!connections_.SendTracked(target, std::move(out), 0)) return;
  // A connection relaying to itself is not paused. The source's id is recorded so that the
  // target's drain can read it again.
  if (target.inFlight.size() >= kPauseSourcesAt && !source.readsPaused && &target != &source) {
    source.unit->PauseReads();
    source.readsPaused = true;
    target.pausedSources.insert(source.id);
  }
}

void TzpFileRelay::ResumeSource(uint64_t sourceId) {
  TzpFileSession* source = connections_.FindById(sourceId);
  if (!source || !source->readsPaused) return;
  source->readsPaused = false;
  source->unit->ResumeReads();
}

void TzpFileRelay::OnReceiverLoggedIn(TzpFileSession& receiver) {
  auto it = held_.find(receiver.userID);
  if (it == held_.end()) return;
  const std::vector<Held> waiting = std::move(it->second);
  held_.erase(it);
  heldCount_ -= waiting.size();
  Log("relaying " + std::to_string(waiting.size()) + " held chunks to " + LogSafe(receiver.userID));
  for (const Held& h : waiting) {
    TzpFileSession* source = connections_.FindById(h.sourceId);
    if (!source) continue;  // its sender will hear what is missing
    // Read again first, so that the back-pressure of the relay may hold it once more.
    if (source->readsPaused && !receiver.pausedSources.count(source->id)) ResumeSource(source->id);
    Relay(*source, receiver,
          std::string_view(reinterpret_cast<const char*>(h.packet->Memory()) + h.payloadAt, h.payloadSize));
  }
}

void TzpFileRelay::OnTick(uint64_t nowMs) {
  for (auto it = held_.begin(); it != held_.end();) {
    // Each list is in arrival order, so front() is the oldest: with a wait of 10000 ms, a chunk
    // held since 5000 is dropped with the rest of its list at 15000.
    if (nowMs - it->second.front().since < receiverWaitMs_) {
      ++it;
      continue;
    }
    Log("dropping " + std::to_string(it->second.size()) + " chunks held for " + LogSafe(it->first) +
        ": no file login");
    heldCount_ -= it->second.size();
    for (const Held& h : it->second) ResumeSource(h.sourceId);
    it = held_.erase(it);
  }
}
