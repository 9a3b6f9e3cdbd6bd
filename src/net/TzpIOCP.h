#pragma once
// A completion port: completions (key, bytes, overlapped) queued by the socket layer or posted
// by hand, taken by waiting threads in order.
#include <cstdint>

#include "platform/ZpCompletionQueue.h"
#include "platform/ZpSocketLayer.h"

class TzpEvent;

class TzpIOCP {
 public:
  explicit TzpIOCP(uint32_t maxConcurrentThreads = 0);
  TzpIOCP(const TzpIOCP&) = delete;
  TzpIOCP& operator=(const TzpIOCP&) = delete;

  // Completions of the socket's operations arrive here with `key`.
  void AssociateSocket(zp::ZpSocket s, uintptr_t key);
  void PostStatus(uintptr_t key, uint32_t bytes = 0, void* overlapped = nullptr);
  // True when an item was dequeued, false on time-out.
  bool GetStatus(uintptr_t& key, uint32_t& bytes, void*& overlapped, uint32_t timeoutMs);
  // Waits without limit; false with `error` set when the dequeued operation failed (its key and
  // overlapped are still returned).
  bool GetStatus(uintptr_t& key, uint32_t& bytes, uint32_t& error, void*& overlapped);
  zp::ZpCompletionQueue* Queue() { return &queue_; }
  // The event is set each time an item is taken off the port, by whichever thread takes it or,
  // for a thread waiting on the port, as the item is handed to it. Set before use.
  void SetTakenEvent(TzpEvent* e);

 private:
  zp::ZpCompletionQueue queue_;
};
