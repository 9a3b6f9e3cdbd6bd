#pragma once
// What the server keeps of one-to-one and team messages and pictures for users who are offline:
// per recipient and per sender a number and a total of bytes, how long a body waits, and the
// largest picture relayed at all. A body sent to a team is stored once and counts once for its
// sender, and in full for each recipient it waits for. Any thread (plain values).
#include <cstddef>
#include <cstdint>

struct TzpKeptQuota {
  static constexpr int64_t kDefaultRecipientCount = 10000;
  static constexpr int64_t kDefaultRecipientBytes = int64_t(512) << 20;
  static constexpr int64_t kDefaultSenderCount = 10000;
  static constexpr int64_t kDefaultSenderBytes = int64_t(512) << 20;
  static constexpr int64_t kDefaultRetentionSeconds = 30 * 86400;
  static constexpr size_t kDefaultMaxPictureBytes = size_t(8) << 20;
  static constexpr size_t kDefaultDeliveryBytesInFlight = size_t(256) << 20;

  // Bodies waiting for one recipient, and their bytes.
  int64_t recipientCount = kDefaultRecipientCount;
  int64_t recipientBytes = kDefaultRecipientBytes;
  // Bodies one sender has waiting for anyone, and their bytes.
  int64_t senderCount = kDefaultSenderCount;
  int64_t senderBytes = kDefaultSenderBytes;
  // A body not delivered within this time is forgotten.
  int64_t retentionSeconds = kDefaultRetentionSeconds;
  // A picture body (166, 356) larger than this is dropped, online or not.
  size_t maxPictureBytes = kDefaultMaxPictureBytes;
  // Kept bodies being written out to all connections together: beyond it, further deliveries
  // wait (one is always under way).
  size_t deliveryBytesInFlight = kDefaultDeliveryBytesInFlight;
};
