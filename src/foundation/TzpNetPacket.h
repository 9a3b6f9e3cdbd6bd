#pragma once
// One message of the protocol: a reference-counted, pooled object holding the bytes of one packet
// in a stream, plus what overlapped socket I/O needs.
//
//   offset 0   "<pm_msg "                 start marker (8 bytes)
//          8   header word A   uint32     carried, never interpreted
//         12   header word B   uint32
//         16   command         uint32
//         20   header word C   uint32
//         24   success byte    uint8      0 = failed reply, an error text follows
//         25   [error text]    text
//              payload ...
//        end   "</pm_msg>"                end marker (9 bytes)
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpRef.h"

class TzpNetPacket;
class TzpNetPacketAllocator;

inline constexpr char kStartMarker[] = "<pm_msg ";
inline constexpr char kEndMarker[] = "</pm_msg>";
inline constexpr size_t kStartMarkerLen = 8;
inline constexpr size_t kEndMarkerLen = 9;
inline constexpr size_t kPacketHeaderLen = 25;
inline constexpr uint32_t kDefaultChunkSize = 4194304;

// The I/O control block of a queued operation; maps a completion back to its packet.
struct ZpOverlapped {
  uint64_t internal[4] = {};
  TzpNetPacket* packet = nullptr;
};

// Length and pointer of the bytes the next receive or send uses.
struct ZpWsaBuf {
  uint32_t len = 0;
  uint8_t* buf = nullptr;
};

class TzpNetPacket {
 public:
  TzpNetPacket(TzpNetPacketAllocator* owner, uint32_t chunkSize);
  ~TzpNetPacket() = default;
  TzpNetPacket(const TzpNetPacket&) = delete;
  TzpNetPacket& operator=(const TzpNetPacket&) = delete;

  static TzpNetPacket* FromOverlapped(void* ov) { return static_cast<ZpOverlapped*>(ov)->packet; }
  ZpOverlapped* Overlapped() { return &overlapped_; }

  void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // The last reference hands the packet back to its pool, or deletes a packet that has none
  // (made with new; a packet on the stack or in a unique_ptr must never lose its last reference
  // through Release).
  void Release();
  int32_t RefCount() const { return refCount_.load(); }

  uint32_t Command() const { return command_; }
  void SetCommand(uint32_t c) { command_ = c; }
  uint32_t HeaderA() const { return headerA_; }
  uint32_t HeaderB() const { return headerB_; }
  uint32_t HeaderC() const { return headerC_; }
  uint8_t SuccessByte() const { return success_; }
  bool Succeeded() const { return success_ != 0; }
  const std::string& ErrorText() const { return errorText_; }
  bool Finished() const { return finished_; }
  int32_t Sequence() const { return sequence_; }
  void SetSequence(int32_t s) { sequence_ = s; }
  uint32_t Operation() const { return operation_; }
  void SetOperation(uint32_t op) { operation_ = op; }
  uint32_t ChunkSize() const { return chunkSize_; }
  void SetChunkSize(uint32_t c) { chunkSize_ = c; }
  TzpNetPacketAllocator* Owner() const { return owner_; }
  // The unit reports this packet's write completion to its logic pool even when it does not
  // report writes otherwise (the last piece of a split packet is the packet itself).
  bool WantsWriteNotice() const { return wantsWriteNotice_; }
  void SetWantsWriteNotice(bool w) { wantsWriteNotice_ = w; }
  // Set by the unit when the packet's write completed: every byte went to the socket.
  bool WrittenWhole() const { return writtenWhole_.load(); }
  void SetWrittenWhole(bool w) { writtenWhole_.store(w); }

  // Starts a packet: clears the stream and writes the start marker and the header.
  TzpNetPacket& BeginWrite(uint8_t success = 1);
  // Appends the end marker once; always rewinds to 0.
  void Finish();
  // Reads the header of a frame whose start marker begins at `frameStart`; the position is then
  // at the first payload byte.
  void ParseHeader(size_t frameStart = 0);

  TzpNetPacket& WriteInt32(int32_t v) {
    stream_.WriteInt32(v);
    return *this;
  }
  TzpNetPacket& WriteUInt32(uint32_t v) {
    stream_.WriteUInt32(v);
    return *this;
  }
  TzpNetPacket& WriteByte(uint8_t v) {
    stream_.WriteByte(v);
    return *this;
  }
  TzpNetPacket& WriteBool(bool v) {
    stream_.WriteBool(v);
    return *this;
  }
  TzpNetPacket& WriteInt64(int64_t v) {
    stream_.WriteInt64(v);
    return *this;
  }
  TzpNetPacket& WriteDateTime(double v) {
    stream_.WriteDateTime(v);
    return *this;
  }
  TzpNetPacket& WriteText(const std::string& v) {
    stream_.WriteText(v);
    return *this;
  }
  TzpNetPacket& WriteStream(const TzpEnhanceStream& s) {
    stream_.WriteStream(s);
    return *this;
  }
  TzpNetPacket& WriteStreamBytes(const void* p, size_t n) {
    stream_.WriteStreamBytes(p, n);
    return *this;
  }
  TzpNetPacket& WriteBytes(const void* p, size_t n) {
    stream_.Write(p, n);
    return *this;
  }

  TzpNetPacket& ReadInt32(int32_t& v) {
    stream_.ReadInt32(v);
    return *this;
  }
  TzpNetPacket& ReadUInt32(uint32_t& v) {
    stream_.ReadUInt32(v);
    return *this;
  }
  TzpNetPacket& ReadInt16(int16_t& v) {
    stream_.ReadInt16(v);
    return *this;
  }
  TzpNetPacket& ReadByte(uint8_t& v) {
    stream_.ReadByte(v);
    return *this;
  }
  TzpNetPacket& ReadBool(bool& v) {
    stream_.ReadBool(v);
    return *this;
  }
  TzpNetPacket& ReadInt64(int64_t& v) {
    stream_.ReadInt64(v);
    return *this;
  }
  TzpNetPacket& ReadDateTime(double& v) {
    stream_.ReadDateTime(v);
    return *this;
  }
  TzpNetPacket& ReadText(std::string& v) {
    stream_.ReadText(v);
    return *this;
  }
  TzpNetPacket& ReadStream(TzpEnhanceStream& s) {
    stream_.ReadStream(s);
    return *this;
  }
  // Copies up to n raw bytes; the rest of the target is left as it was.
  TzpNetPacket& ReadBytes(void* p, size_t n) {
    stream_.Read(p, n);
    return *this;
  }

  int32_t ReadInt32() { return stream_.ReadInt32(); }
  uint32_t ReadUInt32() { return stream_.ReadUInt32(); }
  uint8_t ReadByte() { return stream_.ReadByte(); }
  bool ReadBool() { return stream_.ReadBool(); }
  int64_t ReadInt64() { return stream_.ReadInt64(); }
  double ReadDateTime() { return stream_.ReadDateTime(); }
  std::string ReadText() { return stream_.ReadText(); }

  TzpEnhanceStream& Stream() { return stream_; }
  size_t Size() const { return stream_.Size(); }
  void SetSize(size_t n) { stream_.SetSize(n); }
  size_t Position() const { return stream_.Position(); }
  void SetPosition(size_t p) { stream_.SetPosition(p); }
  size_t Seek(int64_t offset, TzpEnhanceStream::Origin o) { return stream_.Seek(offset, o); }
  uint8_t* Memory() { return stream_.Memory(); }
  // Appends `count` bytes from the other packet's position (0 = its whole stream).
  void CopyFrom(TzpNetPacket& other, size_t count) { stream_.CopyFrom(other.stream_, count); }

  // Peer of a datagram: dotted text ("" when none was set) and port in host order.
  std::string PeerAddress() const;
  uint16_t PeerPort() const;
  void SetPeer(const std::string& dotted, uint16_t port);
  sockaddr_in* PeerSockAddr() { return &peer_; }
  int32_t PeerAddressLength() const { return peerLen_; }

  // I/O preparation, used by the socket framework only.
  void PrepareReceive();
  void PrepareZeroRead();
  void PrepareSend();
  ZpWsaBuf& Buffer() { return wsaBuf_; }

  // When the stream is longer than the chunk size: a new packet holding the first chunk-size bytes
  // from the position; this one keeps the rest at its front. Otherwise null.
  TzpRef<TzpNetPacket> SplitOff();

  // Finishes this packet and returns a finished copy of its bytes from the same pool, so that a
  // packet queued more than once is never in flight twice.
  TzpNetPacket* CloneFinished();

  // Resets the per-use fields when the pool hands the packet out again (header words stay).
  void PrepareReuse();

 private:
  ZpOverlapped overlapped_;
  std::atomic<int32_t> refCount_{1};
  ZpWsaBuf wsaBuf_;
  TzpNetPacketAllocator* owner_;
  uint32_t operation_ = 0;
  uint32_t headerA_ = 0;
  uint32_t headerB_ = 0;
  uint32_t command_ = 0;
  uint32_t headerC_ = 0;
  int32_t sequence_ = 0;
  uint32_t chunkSize_;
  TzpEnhanceStream stream_;
  bool finished_ = false;
  bool wantsWriteNotice_ = false;
  std::atomic<bool> writtenWhole_{false};
  uint8_t success_ = 0;
  std::string errorText_;
  sockaddr_in peer_{};
  int32_t peerLen_ = sizeof(sockaddr_in);

  friend class TzpNetPacketAllocator;
  size_t inUseIndex_ = 0;  // slot in the allocator's in-use list
};
