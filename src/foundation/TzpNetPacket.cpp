/*
 * Implements the packet's reference counting, header writing and parsing, datagram peer addresses,
 * and I/O buffer preparation. It also covers cloning a packet and splitting off its first chunk. A
 * packet from an allocator goes back to that pool on its last Release; a packet made with a null
 * owner is deleted instead.
 */
#include "foundation/TzpNetPacket.h"

#include <arpa/inet.h>

#include <cstring>

#include "foundation/TzpNetPacketAllocator.h"

TzpNetPacket::TzpNetPacket(TzpNetPacketAllocator* owner, uint32_t chunkSize)
    : owner_(owner), chunkSize_(chunkSize) {
  overlapped_.packet = this;
}

void TzpNetPacket::Release() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference;
  // acq_rel makes the other holders' writes visible before the packet is reused.
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (owner_) {
    owner_->Recycle(this);
  } else {
    delete this;
  }
}

void TzpNetPacket::PrepareReuse() {
  refCount_.store(1, std::memory_order_relaxed);
  wantsWriteNotice_ = false;
  writtenWhole_.store(false);
  // Clearing the control block also clears its back-pointer, so it is set again for
  // FromOverlapped.
  overlapped_ = ZpOverlapped{};
  overlapped_.packet = this;
}

TzpNetPacket& TzpNetPacket::BeginWrite(uint8_t success) {
  success_ = success;
  stream_.SetSize(0);
  stream_.SetPosition(0);
  stream_.Write(kStartMarker, kStartMarkerLen);
  // Four header words follow the 8-byte marker at offsets 8 to 23, then the success byte at 24,
  // for 25 header bytes.
  stream_.WriteUInt32(headerA_).WriteUInt32(headerB_).WriteUInt32(command_).WriteUInt32(headerC_);
  stream_.WriteByte(success_);
  finished_ = false;
  return *this;
}

void TzpNetPacket::Finish() {
  if (!finished_) {
    // The marker goes after the last byte whatever the read or write position is; finished_ keeps
    // a second call from appending it twice.
    stream_.SetPosition(stream_.Size());
    stream_.Write(kEndMarker, kEndMarkerLen);
    finished_ = true;
  }
  stream_.SetPosition(0);
}

void TzpNetPacket::ParseHeader(size_t frameStart) {
  finished_ = true;
  stream_.SetPosition(frameStart + kStartMarkerLen);
  stream_.ReadUInt32(headerA_).ReadUInt32(headerB_).ReadUInt32(command_).ReadUInt32(headerC_);
  stream_.ReadByte(success_);
  errorText_.clear();
  // A failed reply (success 0) carries its error text right after the header, so payload reads
  // start after it.
  if (success_ == 0) stream_.ReadText(errorText_);
}

std::string TzpNetPacket::PeerAddress() const {
  // A zero-filled peer has family 0, so it gives "" here and port 0 below.
  if (peer_.sin_family != AF_INET) return {};
  char buf[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &peer_.sin_addr, buf, sizeof buf)) return {};
  return buf;
}

uint16_t TzpNetPacket::PeerPort() const { return peer_.sin_family == AF_INET ? ntohs(peer_.sin_port) : 0; }

void TzpNetPacket::SetPeer(const std::string& dotted, uint16_t port) {
  std::memset(&peer_, 0, sizeof peer_);
  peer_.sin_family = AF_INET;
  inet_pton(AF_INET, dotted.c_str(), &peer_.sin_addr);
  peer_.sin_port = htons(port);
  peerLen_ = sizeof(sockaddr_in);
}

void TzpNetPacket::PrepareReceive() {
  // Grows the stream to at least one chunk; a larger stream keeps its size, and the whole of it is
  // offered to the receive.
  if (stream_.Size() < chunkSize_) stream_.SetSize(chunkSize_);
  wsaBuf_.buf = stream_.Memory();
  wsaBuf_.len = static_cast<uint32_t>(stream_.Size());
}

void TzpNetPacket::PrepareZeroRead() {
  wsaBuf_.buf = stream_.Memory();
  wsaBuf_.len = 0;
}

void TzpNetPacket::PrepareSend() {
  wsaBuf_.buf = stream_.Memory();
  wsaBuf_.len = static_cast<uint32_t>(stream_.Size());
}

TzpNetPacket* TzpNetPacket::CloneFinished() {
  Finish();
  TzpNetPacket* c = owner_ ? owner_->Get(false) : new TzpNetPacket(nullptr, chunkSize_);
  c->command_ = command_;
  c->success_ = success_;
  c->stream_.SetSize(0);
  c->stream_.SetPosition(0);
  c->stream_.Write(stream_.Memory(), stream_.Size());
  c->stream_.SetPosition(0);
  c->finished_ = true;
  return c;
}

TzpRef<TzpNetPacket> TzpNetPacket::SplitOff() {
  size_t pos = stream_.Position();
  // Example: size 10, position 2, chunk 4 gives 8 > 4, so bytes 2..5 go to the new packet and the
  // 4 bytes from 6 move to the front. Exactly one chunk left gives null.
  if (stream_.Size() - pos <= chunkSize_) return nullptr;
  auto head =
      TzpRef<TzpNetPacket>::Adopt(owner_ ? owner_->Get(false) : new TzpNetPacket(nullptr, chunkSize_));
  head->stream_.SetSize(0);
  head->stream_.SetPosition(0);
  head->stream_.Write(stream_.Memory() + pos, chunkSize_);
  head->stream_.SetPosition(0);
  head->finished_ = true;
  size_t rest = stream_.Size() - pos - chunkSize_;
  std::memmove(stream_.Memory(), stream_.Memory() + pos + chunkSize_, rest);
  stream_.SetSize(rest);
  stream_.SetPosition(0);
  return head;
}
