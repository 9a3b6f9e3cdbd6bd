#pragma once
// Strict reading of a request's payload: every field must be whole and within its cap, or the
// reader turns bad and the request is dropped. Reads start after the parsed header and stop at
// the end marker. Texts arrive in the wire code page and come out as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TzpNetPacket;

class TzpPayloadReader {
 public:
  explicit TzpPayloadReader(TzpNetPacket& packet);

  // A text of at most maxBytes wire bytes (terminator not counted).
  std::string Text(size_t maxBytes);
  int32_t Int32();
  uint32_t UInt32();
  int64_t Int64();
  uint8_t Byte();
  // The next n raw bytes (valid as long as the packet is).
  std::string_view Bytes(size_t n);
  // A stream value of at most maxBytes; returns its bytes inside the packet (valid as long as
  // the packet is).
  std::string_view Stream(size_t maxBytes);

  // Marks the payload as unusable (a count beyond what remains, say).
  void Fail() { ok_ = false; }
  bool Ok() const { return ok_; }
  size_t Remaining() const { return ok_ ? end_ - pos_ : 0; }
  // The raw payload bytes read so far (from the first payload byte to the current position).
  std::string_view Consumed() const;

 private:
  const uint8_t* Take(size_t n);

  const uint8_t* data_;
  size_t start_;
  size_t pos_;
  size_t end_;
  bool ok_ = true;
};
