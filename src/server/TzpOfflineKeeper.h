#pragma once
// Keeps message and picture bodies for recipients who are offline, within the kept-message
// quotas: nothing from a sender over theirs, nothing for a recipient over theirs; forgets what
// has waited past the retention. What was not kept is counted and told in one log line per
// sweep, not one per body. Logic thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/TzpKeptQuota.h"

class TzpKeptPacketRepository;
struct TzpKeptPacket;

class TzpOfflineKeeper {
 public:
  // How often the retention is applied (and the drop count logged).
  static constexpr int64_t kSweepEverySeconds = 60;

  TzpOfflineKeeper(const TzpKeptQuota& quota, TzpKeptPacketRepository& kept) : quota_(quota), kept_(kept) {}

  // Keeps the body for those of the recipients within their quota, once; returns for how many.
  size_t Keep(const std::vector<std::string>& recipientIDs, const TzpKeptPacket& packet);
  // Sweeps when the last sweep is kSweepEverySeconds old. Logic tick; `now` in seconds.
  void OnTick(int64_t now);
  // Forgets what was kept before now - retention (now: a day number) and logs the drops.
  void Sweep(double now);

 private:
  const TzpKeptQuota quota_;
  TzpKeptPacketRepository& kept_;
  int64_t lastSweep_ = 0;
  size_t droppedBodies_ = 0;      // senders over their quota
  size_t droppedRecipients_ = 0;  // recipients over theirs
};
