/*
 * Wraps a completion queue: sockets and manual posts feed it, and threads take completions with or
 * without a limit.
 */
#include "net/TzpIOCP.h"

#include "foundation/TzpException.h"
#include "net/TzpEvent.h"
#include "platform/ZpEvent.h"

// The thread count argument is ignored.
TzpIOCP::TzpIOCP(uint32_t) {}

void TzpIOCP::SetTakenEvent(TzpEvent* e) {
  // The hook sets the event each time an item is taken from the queue.
  queue_.SetTakeHook([e] { e->Set(); });
}

void TzpIOCP::AssociateSocket(zp::ZpSocket s, uintptr_t key) {
  int32_t err = zp::SocketAssociate(s, &queue_, key);
  if (err) throw TzpException("TzpIOCP::AssociateSocket()-CreateIoCompletionPort", err);
}

void TzpIOCP::PostStatus(uintptr_t key, uint32_t bytes, void* overlapped) {
  queue_.Post({key, bytes, overlapped, 0});
}

bool TzpIOCP::GetStatus(uintptr_t& key, uint32_t& bytes, void*& overlapped, uint32_t timeoutMs) {
  zp::ZpCompletion c;
  if (!queue_.Get(c, timeoutMs)) return false;
  key = c.key;
  bytes = c.bytes;
  overlapped = c.overlapped;
  return true;
}

bool TzpIOCP::GetStatus(uintptr_t& key, uint32_t& bytes, uint32_t& error, void*& overlapped) {
  zp::ZpCompletion c;
  // The wait has no limit, so the Get result is not checked; the completion's error decides the
  // return.
  queue_.Get(c, zp::kInfinite);
  key = c.key;
  bytes = c.bytes;
  overlapped = c.overlapped;
  error = c.error;
  return c.error == 0;
}
