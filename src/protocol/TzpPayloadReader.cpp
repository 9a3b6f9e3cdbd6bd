/*
 * Reads payload fields from the range [start, end) of a packet or stream. A strict reader turns
 * bad on the first short, malformed or over-cap field and then returns 0 or empty for every later
 * read. A lenient reader never turns bad and returns 0 or empty for what it cannot read. Every
 * read goes through Take, which checks that the bytes remain before it moves the position.
 */
#include "protocol/TzpPayloadReader.h"

#include <cstring>

#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpNetPacket.h"
#include "platform/ZpCodePage.h"

TzpPayloadReader::TzpPayloadReader(TzpNetPacket& packet, TzpReadMode mode)
    : data_(packet.Memory()), start_(packet.Position()), pos_(packet.Position()), mode_(mode) {
  const size_t size = packet.Size();
  // A frame always ends with the end marker; the payload stops before it.
  if (size < kEndMarkerLen || start_ > size - kEndMarkerLen) {
    // The payload is then empty, so every read fails.
    end_ = start_;
    if (mode_ == TzpReadMode::kStrict) ok_ = false;
  } else {
    end_ = size - kEndMarkerLen;
  }
}

TzpPayloadReader::TzpPayloadReader(const TzpEnhanceStream& stream, TzpReadMode mode)
    : data_(stream.Memory()),
      start_(stream.Position()),
      pos_(stream.Position()),
      end_(stream.Position() + stream.Remaining()),
      mode_(mode) {}

void TzpPayloadReader::Fail() {
  if (mode_ == TzpReadMode::kStrict) ok_ = false;
}

const uint8_t* TzpPayloadReader::Take(size_t n) {
  // Compares against end_ − pos_ so a huge n cannot wrap around; pos_ never passes end_.
  if (!ok_ || n > end_ - pos_) {
    Fail();
    return nullptr;
  }
  const uint8_t* p = data_ + pos_;
  pos_ += n;
  return p;
}

void TzpPayloadReader::OverCap(size_t n) {
  if (mode_ == TzpReadMode::kStrict) {
    ok_ = false;
  } else if (n <= end_ - pos_) {
    pos_ += n;
  }
}

int32_t TzpPayloadReader::Int32() {
  int32_t v = 0;
  if (const uint8_t* p = Take(sizeof v)) std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t TzpPayloadReader::UInt32() { return static_cast<uint32_t>(Int32()); }

int64_t TzpPayloadReader::Int64() {
  int64_t v = 0;
  if (const uint8_t* p = Take(sizeof v)) std::memcpy(&v, p, sizeof v);
  return v;
}

uint8_t TzpPayloadReader::Byte() {
  const uint8_t* p = Take(1);
  return p ? *p : 0;
}

std::string_view TzpPayloadReader::Bytes(size_t n) {
  const uint8_t* p = Take(n);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), n};
}

std::string TzpPayloadReader::Text(size_t maxBytes) {
  // int32 n = byte length + 1, the bytes, a NUL.
  const int32_t n = Int32();
  // Stops when the reader is already bad or, in strict mode, failed reading the length.
  if (!ok_) return {};
  if (n < 1) {
    // Lenient: an empty or negative length is an empty text.
    Fail();
    return {};
  }
  const size_t count = static_cast<size_t>(n);
  if (count > end_ - pos_) {
    Fail();
    return {};
  }
  // The cap counts bytes without the terminator: n = 6 is five bytes plus a NUL and passes a cap
  // of 5.
  if (count - 1 > maxBytes) {
    OverCap(count);
    return {};
  }
  const char* chars = reinterpret_cast<const char*>(Take(count));
  // Strict: the last byte is the terminator. Lenient, as the stream readers: the text ends at
  // its first NUL within the length.
  size_t len = mode_ == TzpReadMode::kStrict ? count - 1 : count;
  // Lenient, n = 4 with bytes 'a','b',NUL,'c' gives "ab". Strict searches only the first n − 1
  // bytes, so the last byte is dropped whatever it holds.
  if (const void* nul = std::memchr(chars, 0, len))
    len = static_cast<size_t>(static_cast<const char*>(nul) - chars);
  return zp::WireToUtf8(std::string_view(chars, len));
}

std::string_view TzpPayloadReader::Stream(size_t maxBytes) {
  const int64_t n = Int64();
  if (!ok_) return {};
  // A negative length, or one longer than what remains, reads as missing. A lenient reader then
  // stays just after the length.
  if (n < 0 || static_cast<uint64_t>(n) > end_ - pos_) {
    Fail();
    return {};
  }
  if (static_cast<uint64_t>(n) > maxBytes) {
    OverCap(static_cast<size_t>(n));
    return {};
  }
  return Bytes(static_cast<size_t>(n));
}

// Everything read so far from the starting position, including over-cap fields that were skipped.
std::string_view TzpPayloadReader::Consumed() const {
  return {reinterpret_cast<const char*>(data_ + start_), pos_ - start_};
}
