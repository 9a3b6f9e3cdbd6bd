/*
 * Sends kept packets to a session in batches, keeping one Delivery per session id with a queue of
 * steps. DeliverMessages and DeliverTeamTraffic queue steps and call Pump, which reads the next
 * batch from the repository and sends it. Pump then stops until OnWritten reports that batch's
 * last packet written; the batch's keys are forgotten and Pump runs again. A shared byte count,
 * inFlight_, gates the batches: sessions that find no room wait in waiting_, and ResumeWaiting
 * restarts them in order whenever a batch gives its bytes back.
 */
#include "server/TzpKeptDelivery.h"

#include "foundation/TzpNetPacket.h"
#include "protocol/ZpCommand.h"
#include "server/TzpKeptPacketRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpSession.h"
#include "server/TzpSessionRegistry.h"

void TzpKeptDelivery::DeliverMessages(TzpSession& s, TzpKeptReply reply) {
  // Messages are queued before pictures, so pictures start only once the message step has run
  // empty and been popped.
  Queue(s, {Step::kMessages, reply == TzpKeptReply::kAlways});
  Queue(s, {Step::kPictures});
  Pump(s);
}

void TzpKeptDelivery::DeliverTeamTraffic(TzpSession& s) {
  Queue(s, {Step::kTeamTraffic});
  Pump(s);
}

void TzpKeptDelivery::Queue(TzpSession& s, Job job) {
  Delivery& d = deliveries_[s.id];
  // Asked again while that step waits: the waiting one serves both. While it runs, one more
  // follows it, so that every request is answered after it came.
  for (Job& queued : d.jobs) {
    if (queued.step != job.step || queued.started) continue;
    queued.always = queued.always || job.always;
    return;
  }
  d.jobs.push_back(job);
}

void TzpKeptDelivery::Pump(TzpSession& s) {
  auto it = deliveries_.find(s.id);
  if (it == deliveries_.end()) return;
  Delivery& d = it->second;
  // Each pass sends one batch. A batch that carries rows sets last, which ends the loop until
  // OnWritten clears it.
  while (!d.last) {
    // With no step left, or the session no longer online, the delivery ends; whatever was not sent
    // stays kept.
    if (d.jobs.empty() || !s.IsOnline()) {
      deliveries_.erase(it);
      return;
    }
    // HasRoom always admits a batch when nothing is in flight, so one delivery proceeds even under
    // a tiny budget. The waiting flag keeps a session from being queued in waiting_ twice.
    if (!HasRoom()) {
      if (!d.waiting) waiting_.push_back(s.id);
      d.waiting = true;
      return;
    }
    Job& job = d.jobs.front();
    std::vector<TzpKeptPacket> batch;
    std::vector<TzpRef<TzpNetPacket>> packets;
    if (job.step == Step::kMessages) {
      batch = kept_.NextKept(s.userID, ZpCommand::cmdChatMessage, ZpCommand::cmdChatMessage, kBatchBytes);
      // With always set, a 163 goes even for an empty batch, giving the client an empty page.
      if (!batch.empty() || job.always) {
        TzpRef<TzpNetPacket> p = sender_.Begin(ZpCommand::cmdOfflineMessages);
        sender_.WriteTable(*p, zpserver::OfflineMessagesTable(batch));
        packets.push_back(std::move(p));
      }
    } else {
      batch =
          job.step == Step::kPictures
              ? kept_.NextKept(s.userID, ZpCommand::cmdChatPicture, ZpCommand::cmdChatPicture, kBatchBytes)
              : kept_.NextKept(s.userID, ZpCommand::cmdTeamMessage, ZpCommand::cmdTeamPicture, kBatchBytes);
      for (const TzpKeptPacket& k : batch) {
        TzpRef<TzpNetPacket> p = sender_.Begin(k.command);
        p->WriteBytes(k.body.data(), k.body.size());
        packets.push_back(std::move(p));
      }
    }
    job.started = true;
    job.always = false;  // what follows the first page goes only when some waits
    // An empty batch pops its step, while a non-empty one leaves the step at the front so that the
    // next pass reads further.
    if (batch.empty()) d.jobs.pop_front();
    // A send refused because the connection is closing ends the delivery.
    if (!SendBatch(s, d, std::move(packets), batch)) {
      deliveries_.erase(it);
      return;
    }
  }
}

bool TzpKeptDelivery::SendBatch(TzpSession& s, Delivery& d, std::vector<TzpRef<TzpNetPacket>> packets,
                                const std::vector<TzpKeptPacket>& batch) {
  if (packets.empty()) return true;
  // Only a batch with rows is tracked. An empty 163 page has nothing to forget, so it asks for no
  // write notice, and Pump's loop goes straight on.
  if (!batch.empty()) {
    packets.back()->SetWantsWriteNotice(true);
    // last shares the packet so that OnWritten can recognise it by address.
    d.last = TzpRef<TzpNetPacket>::Share(packets.back().get());
    d.keys.clear();
    d.bytes = 0;
    for (const TzpKeptPacket& k : batch) {
      d.keys.push_back(k.keyID);
      d.bytes += k.body.size();
    }
    inFlight_ += d.bytes;
  }
  for (TzpRef<TzpNetPacket>& p : packets)
    if (!sender_.Send(s, std::move(p))) return false;
  return true;
}

void TzpKeptDelivery::OnWritten(TzpCommUnit* unit, TzpNetPacket& packet) {
  TzpSession* s = sessions_.Find(unit);
  if (!s) return;
  auto it = deliveries_.find(s->id);
  // Only the notice for this delivery's current last packet counts; any other is ignored.
  if (it == deliveries_.end() || it->second.last.get() != &packet) return;
  Delivery& d = it->second;
  d.last.Reset();
  Release(d);
  // Whether the connection still stands now says nothing: it may have closed just after.
  if (!packet.WrittenWhole()) {
    deliveries_.erase(it);
  } else {
    kept_.Forget(d.keys);
    d.keys.clear();
    Pump(*s);
  }
  // Bytes given back may let waiting deliveries go, whatever became of this one.
  ResumeWaiting();
}

void TzpKeptDelivery::OnClosed(const TzpSession& s) {
  auto it = deliveries_.find(s.id);
  if (it == deliveries_.end()) return;
  Release(it->second);
  deliveries_.erase(it);
  ResumeWaiting();
}

void TzpKeptDelivery::Release(Delivery& d) {
  inFlight_ -= d.bytes;
  d.bytes = 0;
}

void TzpKeptDelivery::ResumeWaiting() {
  while (!waiting_.empty() && HasRoom()) {
    const uint64_t id = waiting_.front();
    waiting_.pop_front();
    auto it = deliveries_.find(id);
    // A session whose delivery ended while it waited is skipped.
    if (it == deliveries_.end()) continue;
    it->second.waiting = false;
    if (TzpSession* s = sessions_.FindById(id)) {
      Pump(*s);
    } else {
      // The session is gone, so its delivery is dropped.
      deliveries_.erase(it);
    }
  }
}
