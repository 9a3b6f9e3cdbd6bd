/*
 * Implements the byte buffer behind packets: storage, growth, position and the typed wire reads
 * and writes. Blocks below 1 MiB come from realloc; larger ones come from anonymous mappings or
 * zp's block cache, and mapped_ records which kind is held so Clear and Grow release it through
 * the matching call. Size, capacity and position are independent: Seek and SetPosition may put the
 * position past the size, and Remaining then reports 0. Typed writes go through Write at the
 * position, and typed reads go through ReadRaw, which consumes nothing when too few bytes remain.
 */
#include "foundation/TzpEnhanceStream.h"

#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/ZpBlockCache.h"
#include "platform/ZpCodePage.h"

namespace {
// Blocks from this size on are mapped: untouched pages cost nothing and Clear gives them back.
constexpr size_t kMapThreshold = 1024 * 1024;
// ThreadSanitizer does not follow mremap, so a block it moved would carry another thread's
// history; such builds copy into a new mapping instead.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
constexpr size_t kPage = 4096;

// Rounds up to a multiple of 4096; for example 1,050,000 becomes 1,052,672.
size_t RoundToPage(size_t n) { return (n + kPage - 1) & ~(kPage - 1); }
}  // namespace

TzpEnhanceStream::~TzpEnhanceStream() { Clear(); }

// The new object starts empty, so the swap leaves the source empty.
TzpEnhanceStream::TzpEnhanceStream(TzpEnhanceStream&& other) noexcept { Swap(other); }

TzpEnhanceStream& TzpEnhanceStream::operator=(TzpEnhanceStream&& other) noexcept {
  if (this != &other) {
    // Clearing first frees this stream's own block instead of handing it to other.
    Clear();
    Swap(other);
  }
  return *this;
}

void TzpEnhanceStream::Swap(TzpEnhanceStream& o) noexcept {
  std::swap(data_, o.data_);
  std::swap(size_, o.size_);
  std::swap(capacity_, o.capacity_);
  std::swap(pos_, o.pos_);
  std::swap(mapped_, o.mapped_);
}

void TzpEnhanceStream::Clear() {
  if (data_) {
    if (mapped_) {
      // Mapped blocks go back with their full capacity, through the block cache.
      zp::ReturnBlock(data_, capacity_);
    } else {
      std::free(data_);
    }
  }
  data_ = nullptr;
  size_ = capacity_ = pos_ = 0;
  mapped_ = false;
}

void TzpEnhanceStream::Grow(size_t need) {
  if (need <= capacity_) return;
  // Doubles from 64; for example, capacity 0 and need 100 give 64 and then 128.
  size_t cap = capacity_ ? capacity_ : 64;
  while (cap < need) cap = cap < (size_t(1) << 40) ? cap * 2 : need;
  // Mapped growth is capped at 1.5 times need: from a capacity of 1,048,576 with need 1,048,577,
  // doubling gives 2,097,152, the cap gives 1,572,865, and rounding gives 1,576,960.
  if (need >= kMapThreshold) cap = RoundToPage(std::max(need, std::min(cap, need + need / 2)));
  if (cap < kMapThreshold) {
    // realloc keeps the old contents, and on failure the old block stays valid, so the throw loses
    // nothing.
    void* p = std::realloc(data_, cap);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
  } else if (mapped_ && !kThreadSanitizer) {
    // mremap resizes in place or moves the block while keeping its contents, so no copy is needed.
    void* p = mremap(data_, capacity_, cap, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
  } else {
    size_t cached = 0;
    // A cached block reports its real size in cached, and that becomes the capacity.
    void* p = zp::TakeCachedBlock(cap, cached);
    if (p) {
      cap = cached;
    } else {
      p = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
    }
    // Only the first size_ bytes are live, so spare capacity is not copied.
    if (size_) std::memcpy(p, data_, size_);
    if (mapped_) {
      munmap(data_, capacity_);
    } else {
      std::free(data_);
    }
    data_ = static_cast<uint8_t*>(p);
    mapped_ = true;
  }
  capacity_ = cap;
}

void TzpEnhanceStream::Reserve(size_t n) { Grow(n); }

void TzpEnhanceStream::SetSize(size_t n) {
  Grow(n);
  size_ = n;
  // For example, position 10 followed by SetSize(4) leaves the position at 4.
  if (pos_ > size_) pos_ = size_;
}

size_t TzpEnhanceStream::Seek(int64_t offset, Origin origin) {
  int64_t base = origin == Origin::Begin ? 0 : origin == Origin::Current ? int64_t(pos_) : int64_t(size_);
  int64_t p = base + offset;
  // Negative results clamp to 0, but there is no upper clamp; writing past the size leaves the
  // gap's bytes uninitialised.
  pos_ = p < 0 ? 0 : size_t(p);
  return pos_;
}

void TzpEnhanceStream::Write(const void* p, size_t n) {
  if (n == 0) return;
  size_t end = pos_ + n;
  Grow(end);
  std::memcpy(data_ + pos_, p, n);
  pos_ = end;
  if (end > size_) size_ = end;
}

size_t TzpEnhanceStream::Read(void* p, size_t n) {
  size_t k = std::min(n, Remaining());
  if (k) std::memcpy(p, data_ + pos_, k);
  pos_ += k;
  return k;
}

void TzpEnhanceStream::CopyFrom(TzpEnhanceStream& src, size_t count) {
  if (count == 0) {
    // A count of 0 rewinds the source and copies all of it.
    src.pos_ = 0;
    count = src.size_;
  }
  // Never copies more than the source has left after its position.
  count = std::min(count, src.Remaining());
  size_t end = pos_ + count;
  Grow(end);
  // Reads straight into the space Grow just made, with no intermediate buffer.
  src.Read(data_ + pos_, count);
  pos_ = end;
  if (end > size_) size_ = end;
}

template <typename T>
bool TzpEnhanceStream::ReadRaw(T& v) {
  if (Remaining() < sizeof(T)) return false;
  std::memcpy(&v, data_ + pos_, sizeof(T));
  pos_ += sizeof(T);
  return true;
}

// Integers are little-endian on the wire and on every platform we build for.
static_assert(std::endian::native == std::endian::little);

TzpEnhanceStream& TzpEnhanceStream::WriteInt32(int32_t v) {
  Write(&v, 4);
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::WriteUInt32(uint32_t v) {
  Write(&v, 4);
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::WriteInt16(int16_t v) {
  Write(&v, 2);
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::WriteByte(uint8_t v) {
  Write(&v, 1);
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::WriteInt64(int64_t v) {
  Write(&v, 8);
  return *this;
}

TzpEnhanceStream& TzpEnhanceStream::WriteDateTime(double v) {
  // Only whole days travel: truncated toward zero.
  double t = std::trunc(v);
  // Clamps to the int32 range after truncating, so -1.7 becomes -1 and 3e9 becomes INT32_MAX.
  int32_t days = (t >= 2147483647.0) ? INT32_MAX : (t <= -2147483648.0) ? INT32_MIN : int32_t(t);
  return WriteInt32(std::isnan(v) ? 0 : days);
}

TzpEnhanceStream& TzpEnhanceStream::WriteText(const std::string& utf8) {
  std::string wire = zp::Utf8ToWire(utf8);
  // The length counts the trailing NUL: 3 wire bytes are written as the length 4, then the bytes,
  // then 0.
  WriteInt32(int32_t(wire.size() + 1));
  Write(wire.data(), wire.size());
  return WriteByte(0);
}

TzpEnhanceStream& TzpEnhanceStream::WriteStream(const TzpEnhanceStream& s) {
  return WriteStreamBytes(s.data_, s.size_);
}

TzpEnhanceStream& TzpEnhanceStream::WriteStreamBytes(const void* p, size_t n) {
  WriteInt64(int64_t(n));
  Write(p, n);
  return *this;
}

TzpEnhanceStream& TzpEnhanceStream::WriteFont(const TzpFontRecord& f) {
  // The field order must match ReadFont exactly.
  WriteByte(f.charset).WriteText(f.name).WriteInt32(f.size).WriteInt32(f.height);
  WriteInt32(f.pixelsPerInch).WriteInt32(f.color).WriteInt32(f.pitch);
  return WriteBool(f.bold).WriteBool(f.italic).WriteBool(f.underline).WriteBool(f.strikeOut);
}

TzpEnhanceStream& TzpEnhanceStream::ReadInt32(int32_t& v) {
  // On a short read nothing is consumed and the value becomes 0.
  if (!ReadRaw(v)) v = 0;
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::ReadUInt32(uint32_t& v) {
  if (!ReadRaw(v)) v = 0;
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::ReadInt16(int16_t& v) {
  if (!ReadRaw(v)) v = 0;
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::ReadByte(uint8_t& v) {
  if (!ReadRaw(v)) v = 0;
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::ReadBool(bool& v) {
  uint8_t b;
  ReadByte(b);
  v = b != 0;
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::ReadInt64(int64_t& v) {
  ReadRaw(v);
  return *this;
}
TzpEnhanceStream& TzpEnhanceStream::ReadDateTime(double& v) {
  int32_t d;
  ReadInt32(d);
  // The wire carries whole days only, so the result never has a time part.
  v = double(d);
  return *this;
}

TzpEnhanceStream& TzpEnhanceStream::ReadText(std::string& utf8) {
  int32_t n;
  ReadInt32(n);
  utf8.clear();
  // A length of 0 or less, or one beyond the remaining bytes, gives empty text and consumes only
  // the length word.
  if (n <= 0 || size_t(n) > Remaining()) return *this;
  const char* p = reinterpret_cast<const char*>(data_ + pos_);
  // The text ends at its NUL; the length word says where the next value starts.
  size_t len = strnlen(p, size_t(n));
  utf8 = zp::WireToUtf8(std::string_view(p, len));
  // Skips the full declared length even when the NUL comes earlier.
  pos_ += size_t(n);
  return *this;
}

TzpEnhanceStream& TzpEnhanceStream::ReadStream(TzpEnhanceStream& target) {
  int64_t n = 0;
  // n starts at 0 because ReadInt64 leaves its argument unchanged on a short read.
  ReadInt64(n);
  // The target is emptied before the length check, so a bad length leaves it empty.
  target.SetSize(0);
  target.pos_ = 0;
  if (n <= 0 || uint64_t(n) > Remaining()) return *this;
  target.Write(data_ + pos_, size_t(n));
  // Rewinds the target so that its reader starts at the first byte.
  target.pos_ = 0;
  pos_ += size_t(n);
  return *this;
}

TzpEnhanceStream& TzpEnhanceStream::ReadFont(TzpFontRecord& f) {
  // Mirrors WriteFont field for field; a short record reads the missing fields as 0, false or
  // empty.
  ReadByte(f.charset).ReadText(f.name).ReadInt32(f.size).ReadInt32(f.height);
  ReadInt32(f.pixelsPerInch).ReadInt32(f.color).ReadInt32(f.pitch);
  return ReadBool(f.bold).ReadBool(f.italic).ReadBool(f.underline).ReadBool(f.strikeOut);
}
