#pragma once
// A bounds-checked little-endian cursor over a byte range. Every read checks what remains and
// throws TzpDataSetError naming the offset, so a truncated or lying input never reads past its
// end. Not thread-safe; the range must outlive the reader.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/TzpDataSet.h"

namespace zp::recordset {

class ZpByteReader {
 public:
  ZpByteReader(const uint8_t* data, size_t size, size_t baseOffset = 0)
      : p_(data), end_(data + size), begin_(data), base_(baseOffset) {}

  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
  bool AtEnd() const { return p_ == end_; }
  size_t Offset() const { return base_ + static_cast<size_t>(p_ - begin_); }
  const uint8_t* Here() const { return p_; }

  // Ensures n more bytes exist; `what` names the field in the message.
  void Need(size_t n, const char* what) const {
    if (n > Remaining()) Fail(std::string("truncated ") + what);
  }
  [[noreturn]] void Fail(const std::string& message) const {
    throw TzpDataSetError("recordset: " + message + " at offset " + std::to_string(Offset()));
  }

  uint8_t U8(const char* what) {
    Need(1, what);
    return *p_++;
  }
  uint8_t PeekU8(const char* what) const {
    Need(1, what);
    return *p_;
  }
  uint16_t U16(const char* what) {
    Need(2, what);
    uint16_t v = static_cast<uint16_t>(p_[0] | p_[1] << 8);
    p_ += 2;
    return v;
  }
  uint32_t U32(const char* what) {
    Need(4, what);
    uint32_t v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    return v;
  }
  uint64_t U64(const char* what) {
    const uint64_t lo = U32(what);
    const uint64_t hi = U32(what);
    return lo | hi << 32;
  }
  // n raw bytes; the returned pointer stays valid as long as the input.
  const uint8_t* Bytes(size_t n, const char* what) {
    Need(n, what);
    const uint8_t* r = p_;
    p_ += n;
    return r;
  }
  void Skip(size_t n, const char* what) { Bytes(n, what); }
  // A reader over the next n bytes; this one moves past them.
  ZpByteReader Sub(size_t n, const char* what) {
    const size_t at = Offset();
    const uint8_t* r = Bytes(n, what);
    return ZpByteReader(r, n, at);
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  const uint8_t* begin_;
  size_t base_;
};

template <typename T>
inline T LoadLe(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the host is little-endian, as the format
  return v;
}

}  // namespace zp::recordset
