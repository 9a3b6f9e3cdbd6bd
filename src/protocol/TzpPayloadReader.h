#pragma once
// Reading of a payload, field by field, in one of two modes:
//   strict  (the server): every field must be whole and within its cap, or the reader turns bad
//           and stays bad; the request is then dropped.
//   lenient (the client): reads never fail; a field cut short reads as 0 or empty and consumes
//           at most its length word, as the stream readers do. Caps still bound what is kept: a
//           text or stream over its cap reads as empty and is skipped.
// A packet's payload starts after its parsed header and stops at the end marker; a stream's runs
// from its position to its end. Texts arrive in the wire code page and come out as UTF-8. One
// thread per reader; the bytes must outlive it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TzpEnhanceStream;
class TzpNetPacket;

enum class TzpReadMode { kStrict, kLenient };

class TzpPayloadReader {
 public:
  // No cap beyond what remains.
  static constexpr size_t kNoCap = SIZE_MAX;

  explicit TzpPayloadReader(TzpNetPacket& packet, TzpReadMode mode = TzpReadMode::kStrict);
  // The stream's bytes from its position to its end; the stream is not moved (see Position).
  explicit TzpPayloadReader(const TzpEnhanceStream& stream, TzpReadMode mode = TzpReadMode::kLenient);

  // A text of at most maxBytes wire bytes (terminator not counted).
  std::string Text(size_t maxBytes);
  int32_t Int32();
  uint32_t UInt32();
  int64_t Int64();
  uint8_t Byte();
  // The next n raw bytes (valid as long as the packet is); lenient: empty when fewer remain.
  std::string_view Bytes(size_t n);
  // A stream value of at most maxBytes; returns its bytes inside the packet (valid as long as
  // the packet is).
  std::string_view Stream(size_t maxBytes);

  // Marks the payload as unusable (a count beyond what remains, say); strict only.
  void Fail();
  bool Ok() const { return ok_; }
  TzpReadMode Mode() const { return mode_; }
  size_t Remaining() const { return ok_ ? end_ - pos_ : 0; }
  // Offset of the next byte in the packet or stream it reads.
  size_t Position() const { return pos_; }
  // The raw payload bytes read so far (from the first payload byte to the current position).
  std::string_view Consumed() const;

 private:
  // The next n bytes, or null when fewer remain (strict: the reader turns bad).
  const uint8_t* Take(size_t n);
  // A length-prefixed value of `n` bytes over its cap: strict fails, lenient skips it.
  void OverCap(size_t n);

  const uint8_t* data_;
  size_t start_;
  size_t pos_;
  size_t end_;
  TzpReadMode mode_;
  bool ok_ = true;
};
