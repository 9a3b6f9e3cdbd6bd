/*
 * Checks each body against the sender's kept usage and then against each recipient's before
 * storing it. On a tick spaced by kSweepEverySeconds, it forgets bodies past retention and logs
 * the counts of what the quotas refused.
 */
#include "server/TzpOfflineKeeper.h"

#include "platform/ZpDateTime.h"
#include "server/TzpKeptPacketRepository.h"
#include "server/TzpServerLog.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

bool Fits(const TzpKeptUsage& used, int64_t maxCount, int64_t maxBytes, size_t bytes) {
  // Room for one more body: with maxCount 100, a usage count of 99 fits and 100 does not.
  return used.count + 1 <= maxCount && used.bytes + int64_t(bytes) <= maxBytes;
}

}  // namespace

size_t TzpOfflineKeeper::Keep(const std::vector<std::string>& recipientIDs, const TzpKeptPacket& packet) {
  const size_t bytes = packet.body.size();
  // A sender over quota keeps nothing for anyone, and this is counted once per body.
  if (!Fits(kept_.Usage(packet.senderID, TzpKeptRole::kSender), quota_.senderCount, quota_.senderBytes,
            bytes)) {
    ++droppedBodies_;
    return 0;
  }
  std::vector<std::string> within;
  for (const std::string& r : recipientIDs) {
    if (Fits(kept_.Usage(r, TzpKeptRole::kRecipient), quota_.recipientCount, quota_.recipientBytes, bytes)) {
      within.push_back(r);
    } else {
      ++droppedRecipients_;
    }
  }
  kept_.Keep(within, packet);
  return within.size();
}

void TzpOfflineKeeper::OnTick(int64_t now) {
  if (now - lastSweep_ < kSweepEverySeconds) return;
  lastSweep_ = now;
  try {
    Sweep(zp::Now());
  } catch (const std::exception& e) {
    zpserver::Log(std::string("kept-message sweep failed: ") + e.what());
  }
}

void TzpOfflineKeeper::Sweep(double now) {
  // Retention is in seconds and kept times are in days, so 604800 seconds moves the cutoff back 7
  // days.
  if (const size_t n = kept_.ForgetKeptBefore(now - double(quota_.retentionSeconds) / kSecondsPerDay))
    zpserver::Log("forgot " + std::to_string(n) + " kept messages past their retention");
  if (droppedBodies_ || droppedRecipients_)
    zpserver::Log("kept-message quota: " + std::to_string(droppedBodies_) +
                  " bodies from senders over quota and " + std::to_string(droppedRecipients_) +
                  " for recipients over quota not kept");
  // The counters reset each sweep, so each log line covers one interval.
  droppedBodies_ = droppedRecipients_ = 0;
}
