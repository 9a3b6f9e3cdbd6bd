#include "foundation/TzpFrameScanner.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"

bool TzpFrameScanner::Scan(const uint8_t* data, size_t size) {
  size_t i = scanIndex;
  while (i < size) {
    switch (state) {
      case 0:
      case 2: {
        // Only '<' can start either marker: jump to the next one.
        const void* hit = std::memchr(data + i, '<', size - i);
        if (!hit) {
          i = size;
          break;
        }
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        markerStart = i;
        if (state == 0) {
          frameStart = i;
          state = 1;
        } else {
          state = 3;
        }
        ++i;
        break;
      }
      case 1: {
        size_t k = i - markerStart + 1;  // 1-based position within the marker
        if (data[i] == static_cast<uint8_t>(kStartMarker[k - 1])) {
          ++i;
          if (k == kStartMarkerLen) state = 2;
        } else if (k < kStartMarkerLen) {
          state = 0;  // examine this byte again
        } else {
          state = 0;
          ++i;
        }
        break;
      }
      case 3: {
        size_t k = i - markerStart + 1;
        if (data[i] == static_cast<uint8_t>(kEndMarker[k - 1])) {
          ++i;
          if (k == kEndMarkerLen) {
            scanIndex = i;
            return true;
          }
        } else if (k < kEndMarkerLen) {
          state = 2;
        } else {
          state = 2;
          ++i;
        }
        break;
      }
    }
  }
  scanIndex = i;
  return false;
}

namespace {
// A frame of at most this size that fills at most a quarter of its buffer is copied out.
constexpr size_t kCopyFrameLimit = 64 * 1024;
constexpr size_t kCopyFrameBufferRatio = 4;
// Appended pieces of at least this size reserve a whole chunk for the pending frame.
constexpr size_t kLargeAppend = 64 * 1024;

bool IsSmallInLargeBuffer(size_t frame, size_t capacity) {
  return frame <= kCopyFrameLimit && frame * kCopyFrameBufferRatio <= capacity;
}
}  // namespace

TzpPacketFramer::TzpPacketFramer(TzpNetPacketAllocator* allocator) : allocator_(allocator) {}

TzpPacketFramer::~TzpPacketFramer() { Reset(); }

void TzpPacketFramer::Reset() {
  pending_.Reset();
  scanner_.Reset();
}

size_t TzpPacketFramer::PendingSize() const { return pending_ ? pending_->Size() : 0; }

void TzpPacketFramer::Receive(const uint8_t* bytes, size_t n, const Deliver& deliver) {
  if (n == 0) return;
  if (!pending_) pending_ = TzpRef<TzpNetPacket>::Adopt(allocator_->Get(false));
  TzpEnhanceStream& s = pending_->Stream();
  // Large pieces belong to a large frame: make room for a whole chunk at once rather than
  // growing step by step through copies and fresh pages.
  if (n >= kLargeAppend && s.Size() + n > s.Capacity())
    s.Reserve(std::max<size_t>(s.Size() + n, allocator_->ChunkSize()));
  size_t pos = s.Position();
  s.SetPosition(s.Size());
  s.Write(bytes, n);
  s.SetPosition(pos);
  ScanPending(deliver);
}

void TzpPacketFramer::ReceivePacket(TzpNetPacket* recv, size_t n, const Deliver& deliver) {
  if (n == 0) return;
  if (!pending_ || pending_->Size() == 0) {
    if (!pending_) pending_ = TzpRef<TzpNetPacket>::Adopt(allocator_->Get(false));
    pending_->Stream().Swap(recv->Stream());
    pending_->Stream().SetSize(n);
    pending_->Stream().SetPosition(0);
    ScanPending(deliver);
    return;
  }
  Receive(recv->Memory(), n, deliver);
}

void TzpPacketFramer::ScanPending(const Deliver& deliver) {
  // Frames are cut from `base` on; the bytes before it are dropped once, when scanning stops, so a
  // receive holding many small frames costs one move instead of one per frame.
  size_t base = 0;
  struct Compact {
    TzpPacketFramer* f;
    size_t& base;
    ~Compact() {
      if (!f->pending_ || base == 0) return;
      TzpEnhanceStream& s = f->pending_->Stream();
      const size_t rest = s.Size() - base;
      std::memmove(s.Memory(), s.Memory() + base, rest);
      s.SetSize(rest);
      s.SetPosition(0);
    }
  } compact{this, base};

  for (;;) {
    const TzpFrameScanner saved = scanner_;
    TzpRef<TzpNetPacket> frame;
    try {
      TzpEnhanceStream& s = pending_->Stream();
      if (!scanner_.Scan(s.Memory() + base, s.Size() - base)) return;
      const size_t start = base + scanner_.frameStart, end = base + scanner_.scanIndex;
      auto copyOut = [&] {
        auto p = TzpRef<TzpNetPacket>::Adopt(allocator_->Get(false));
        p->Stream().SetSize(0);
        p->Stream().SetPosition(0);
        p->Stream().Write(s.Memory() + start, end - start);
        p->ParseHeader(0);
        return p;
      };
      if (end == s.Size() && IsSmallInLargeBuffer(end - start, s.Capacity())) {
        // A small frame at the end of a large receive buffer: copy it out and give the buffer
        // back now, instead of letting it travel with the frame.
        frame = copyOut();
        pending_.Reset();
      } else if (end == s.Size()) {
        // The frame ends at the last pending byte: the pending packet itself is the frame.
        frame = std::move(pending_);
        frame->ParseHeader(start);
      } else if (end - start <= s.Size() - end) {
        // Copy the frame out; the bytes after it stay pending.
        frame = copyOut();
        base = end;
      } else {
        // A large frame followed by a few bytes: move those bytes to a new pending packet and
        // hand over this one, cut at the frame's end, instead of copying the frame.
        auto rest = TzpRef<TzpNetPacket>::Adopt(allocator_->Get(false));
        rest->Stream().SetSize(0);
        rest->Stream().SetPosition(0);
        rest->Stream().Write(s.Memory() + end, s.Size() - end);
        rest->Stream().SetPosition(0);
        frame = std::exchange(pending_, std::move(rest));
        base = 0;
        frame->Stream().SetSize(end);
        frame->ParseHeader(start);
      }
      scanner_.Reset();
    } catch (...) {
      scanner_ = saved;
      throw;
    }
    // The receiver takes its own reference when it keeps the frame.
    deliver(frame.get());
    if (!pending_) return;
  }
}
