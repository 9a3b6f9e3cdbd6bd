#include "protocol/TzpPayloadReader.h"

#include <cstring>

#include "foundation/TzpNetPacket.h"
#include "platform/ZpCodePage.h"

TzpPayloadReader::TzpPayloadReader(TzpNetPacket& packet)
    : data_(packet.Memory()), start_(packet.Position()), pos_(packet.Position()) {
  const size_t size = packet.Size();
  // A frame always ends with the end marker; the payload stops before it.
  if (size < kEndMarkerLen || start_ > size - kEndMarkerLen) {
    end_ = start_;
    ok_ = false;
  } else {
    end_ = size - kEndMarkerLen;
  }
}

const uint8_t* TzpPayloadReader::Take(size_t n) {
  if (!ok_ || n > end_ - pos_) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* p = data_ + pos_;
  pos_ += n;
  return p;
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
  if (!ok_ || n < 1 || static_cast<size_t>(n) - 1 > maxBytes) {
    ok_ = false;
    return {};
  }
  const uint8_t* p = Take(static_cast<size_t>(n));
  if (!p) return {};
  const char* chars = reinterpret_cast<const char*>(p);
  size_t len = static_cast<size_t>(n) - 1;
  if (const void* nul = std::memchr(chars, 0, len))
    len = static_cast<size_t>(static_cast<const char*>(nul) - chars);
  return zp::WireToUtf8(std::string_view(chars, len));
}

std::string_view TzpPayloadReader::Stream(size_t maxBytes) {
  int64_t n = 0;
  if (const uint8_t* p = Take(sizeof n)) std::memcpy(&n, p, sizeof n);
  if (!ok_ || n < 0 || static_cast<uint64_t>(n) > maxBytes) {
    ok_ = false;
    return {};
  }
  const uint8_t* p = Take(static_cast<size_t>(n));
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(n)};
}

std::string_view TzpPayloadReader::Consumed() const {
  return {reinterpret_cast<const char*>(data_ + start_), pos_ - start_};
}
