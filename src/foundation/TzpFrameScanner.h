#pragma once
// Cutting a byte stream into packets at "<pm_msg " … "</pm_msg>". The scanner is the one
// implementation of the marker state machine; the framer keeps the pending bytes of a connection
// and delivers every completed frame as a packet with its header parsed.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/TzpRef.h"

class TzpNetPacket;
class TzpNetPacketAllocator;

class TzpFrameScanner {
 public:
  // 0 looking for a frame, 1 inside the start marker, 2 looking for the end marker, 3 inside it.
  int state = 0;
  size_t scanIndex = 0;    // next byte to examine
  size_t frameStart = 0;   // first byte of the current frame's start marker
  size_t markerStart = 0;  // first byte of the marker being matched

  // Examines data[scanIndex, size). True when a frame completes: it spans
  // [frameStart, scanIndex). Bytes that cannot start a marker are skipped in bulk.
  bool Scan(const uint8_t* data, size_t size);
  void Reset() { *this = TzpFrameScanner(); }
};

class TzpPacketFramer {
 public:
  // Gets a delivered packet; a receiver that keeps it takes its own reference.
  using Deliver = std::function<void(TzpNetPacket*)>;

  explicit TzpPacketFramer(TzpNetPacketAllocator* allocator);
  ~TzpPacketFramer();
  TzpPacketFramer(const TzpPacketFramer&) = delete;
  TzpPacketFramer& operator=(const TzpPacketFramer&) = delete;

  // Appends newly received bytes (already in sequence order) and delivers every completed frame.
  void Receive(const uint8_t* bytes, size_t n, const Deliver& deliver);
  // The same, taking the bytes of a receive packet: its first n bytes are the new data. When
  // nothing is pending the packet's memory is adopted instead of copied.
  void ReceivePacket(TzpNetPacket* recv, size_t n, const Deliver& deliver);

  size_t PendingSize() const;
  const TzpFrameScanner& Scanner() const { return scanner_; }
  // Drops the pending bytes and the scan state.
  void Reset();

 private:
  void ScanPending(const Deliver& deliver);
  TzpNetPacketAllocator* allocator_;
  TzpRef<TzpNetPacket> pending_;
  TzpFrameScanner scanner_;
};
