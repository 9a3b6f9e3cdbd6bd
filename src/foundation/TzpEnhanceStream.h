#pragma once
// A growable block of bytes with a position: every packet's bytes and every serialised chat
// message. Typed reads and writes use the wire encodings (little-endian integers; text = int32
// byte length + 1, the GB18030 bytes, NUL; stream = int64 length + bytes; date-time = int32 days).
// Reads never fail: a short read gives 0 / empty and consumes at most the length word.
//
// Growing never zero-fills: a 4 MiB receive buffer costs only the pages actually written. Large
// blocks are mapped directly, so that Clear gives the memory back (through a small cache of
// blocks that saves the next large stream from faulting in fresh pages).
#include <cstddef>
#include <cstdint>
#include <string>

// The font of a chat message (the content stream's font record).
struct TzpFontRecord {
  uint8_t charset = 134;
  std::string name;
  int32_t size = 9;
  int32_t height = -12;
  int32_t pixelsPerInch = 96;
  int32_t color = 0;  // 0x00BBGGRR
  int32_t pitch = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool operator==(const TzpFontRecord&) const = default;
};

class TzpEnhanceStream {
 public:
  enum class Origin { Begin, Current, End };

  TzpEnhanceStream() = default;
  ~TzpEnhanceStream();
  TzpEnhanceStream(const TzpEnhanceStream&) = delete;
  TzpEnhanceStream& operator=(const TzpEnhanceStream&) = delete;
  TzpEnhanceStream(TzpEnhanceStream&& other) noexcept;
  TzpEnhanceStream& operator=(TzpEnhanceStream&& other) noexcept;

  size_t Size() const { return size_; }
  // Grows without initialising the new bytes; the position is clamped to the new size.
  void SetSize(size_t n);
  size_t Position() const { return pos_; }
  void SetPosition(size_t p) { pos_ = p; }
  size_t Seek(int64_t offset, Origin origin);
  size_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  uint8_t* Memory() { return data_; }
  const uint8_t* Memory() const { return data_; }
  size_t Capacity() const { return capacity_; }
  // Empties the stream and releases its memory.
  void Clear();
  // Makes room for n bytes without changing the size.
  void Reserve(size_t n);
  void Swap(TzpEnhanceStream& other) noexcept;

  // Raw bytes at the position, growing the stream as needed.
  void Write(const void* p, size_t n);
  // Up to n bytes from the position; returns how many were copied.
  size_t Read(void* p, size_t n);
  // Copies `count` bytes from the source's position (0 = the whole source from its start).
  void CopyFrom(TzpEnhanceStream& src, size_t count);

  TzpEnhanceStream& WriteInt32(int32_t v);
  TzpEnhanceStream& WriteUInt32(uint32_t v);
  TzpEnhanceStream& WriteInt16(int16_t v);
  TzpEnhanceStream& WriteByte(uint8_t v);
  TzpEnhanceStream& WriteBool(bool v) { return WriteByte(v ? 1 : 0); }
  TzpEnhanceStream& WriteInt64(int64_t v);
  TzpEnhanceStream& WriteDateTime(double v);
  TzpEnhanceStream& WriteText(const std::string& utf8);
  TzpEnhanceStream& WriteStream(const TzpEnhanceStream& s);  // its whole content, after its length
  TzpEnhanceStream& WriteStreamBytes(const void* p, size_t n);
  TzpEnhanceStream& WriteFont(const TzpFontRecord& f);

  TzpEnhanceStream& ReadInt32(int32_t& v);
  TzpEnhanceStream& ReadUInt32(uint32_t& v);
  TzpEnhanceStream& ReadInt16(int16_t& v);
  TzpEnhanceStream& ReadByte(uint8_t& v);
  TzpEnhanceStream& ReadBool(bool& v);
  TzpEnhanceStream& ReadInt64(int64_t& v);  // unchanged when fewer than 8 bytes remain
  TzpEnhanceStream& ReadDateTime(double& v);
  TzpEnhanceStream& ReadText(std::string& utf8);
  TzpEnhanceStream& ReadStream(TzpEnhanceStream& target);  // cleared first, positioned at 0 after
  TzpEnhanceStream& ReadFont(TzpFontRecord& f);

  int32_t ReadInt32() {
    int32_t v;
    ReadInt32(v);
    return v;
  }
  uint32_t ReadUInt32() {
    uint32_t v;
    ReadUInt32(v);
    return v;
  }
  uint8_t ReadByte() {
    uint8_t v;
    ReadByte(v);
    return v;
  }
  bool ReadBool() {
    bool v;
    ReadBool(v);
    return v;
  }
  int64_t ReadInt64() {
    int64_t v = 0;
    ReadInt64(v);
    return v;
  }
  double ReadDateTime() {
    double v;
    ReadDateTime(v);
    return v;
  }
  std::string ReadText() {
    std::string v;
    ReadText(v);
    return v;
  }

 private:
  void Grow(size_t need);
  template <typename T>
  bool ReadRaw(T& v);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t pos_ = 0;
  bool mapped_ = false;
};
