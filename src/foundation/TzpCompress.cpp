/*
 * Encodes and decodes the stream values that carry datasets: a uint32 length word followed by zlib
 * data. LoadDataSet copies the value into input_, LoadFromInput reads the length word, and Inflate
 * fills output_ with exactly that many bytes, which TzpDataSet::LoadFromBytes then parses. Inflate
 * checks the announced size against max_ and against deflate's expansion ratio before it allocates
 * anything, and it empties output_ when inflating fails. Compression runs the other way:
 * SaveToBytes, then compress2 behind a length word, then a stream value in the packet.
 */
#include "foundation/TzpCompress.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>

#include "foundation/TzpNetPacket.h"

namespace {

constexpr size_t kLengthWordSize = 4;
// Deflate cannot expand data by more than about 1032:1, so a larger announced size is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;
// Added to the ratio bound: 10 compressed bytes may announce at most 10 * 1032 + 1024 = 11344
// bytes.
constexpr uint64_t kRatioSlack = 1024;
// avail_in and avail_out are unsigned int, so input and output go to zlib in slices of at most 1
// GiB.
constexpr size_t kZlibChunk = size_t(1) << 30;  // zlib counts in unsigned int

// Ends the inflate state on every path.
class Inflater {
 public:
  // A failed init throws before the object exists, so the destructor only ends states that were
  // initialised.
  Inflater() {
    if (inflateInit(&zs_) != Z_OK) throw TzpCompressError("compressed dataset: zlib initialisation failed");
  }
  ~Inflater() { inflateEnd(&zs_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* operator->() { return &zs_; }
  z_stream* get() { return &zs_; }

 private:
  z_stream zs_{};
};

// Prefers zlib's own message and falls back to the numeric return code.
std::string ZlibMessage(int ret, const z_stream* zs) {
  if (zs->msg != nullptr) return zs->msg;
  return "zlib error " + std::to_string(ret);
}

}  // namespace

void TzpCompress::LoadDataSet(TzpDataSet& dataset, TzpNetPacket& packet) {
  // ReadStream empties input_ for a stream value that is empty or longer than the packet's
  // remaining bytes, so LoadFromInput then returns without touching the dataset.
  packet.ReadStream(input_);
  LoadFromInput(dataset);
}

void TzpCompress::LoadDataSet(TzpDataSet& dataset, const uint8_t* data, size_t size) {
  // Resets size and position instead of calling Clear, so input_ keeps its block from one dataset
  // to the next.
  input_.SetSize(0);
  input_.SetPosition(0);
  if (size != 0) input_.Write(data, size);
  input_.SetPosition(0);
  LoadFromInput(dataset);
}

void TzpCompress::LoadFromInput(TzpDataSet& dataset) {
  if (input_.Size() < kLengthWordSize) return;
  uint32_t n = 0;
  // Copies the little-endian word as-is; TzpEnhanceStream asserts the platform is little-endian.
  std::memcpy(&n, input_.Memory(), kLengthWordSize);
  Inflate(n);
  // With n of 0, output_ is empty and LoadFromBytes throws "no data"; a recordset error leaves the
  // dataset unchanged because LoadFromBytes swaps only on success.
  dataset.LoadFromBytes(output_.Memory(), output_.Size());
}

// Inflates exactly n bytes from the input (after its length word) into the output.
void TzpCompress::Inflate(size_t n) {
  const size_t compressed = input_.Size() - kLengthWordSize;
  // Both checks run before output_ is sized, so a bogus length word never causes the allocation.
  if (n > max_)
    throw TzpCompressError("compressed dataset: announced size " + std::to_string(n) +
                           " exceeds the limit of " + std::to_string(max_) + " bytes");
  if (n > compressed * kMaxInflateRatio + kRatioSlack)
    throw TzpCompressError("compressed dataset: " + std::to_string(compressed) + " bytes cannot inflate to " +
                           std::to_string(n));
  // Shrinking to 0 first means Grow has no old bytes to copy when it moves the block.
  output_.SetSize(0);
  output_.SetSize(n);
  output_.SetPosition(0);
  if (n == 0) return;

  Inflater zs;
  const uint8_t* in = input_.Memory() + kLengthWordSize;
  size_t inLeft = compressed;
  uint8_t* out = output_.Memory();
  size_t outLeft = n;
  int ret = Z_OK;
  while (outLeft > 0) {
    // Feeds the next input slice only after zlib has consumed the previous one.
    if (zs->avail_in == 0 && inLeft > 0) {
      const size_t take = inLeft < kZlibChunk ? inLeft : kZlibChunk;
      zs->next_in = const_cast<Bytef*>(in);
      zs->avail_in = static_cast<uInt>(take);
      in += take;
      inLeft -= take;
    }
    const size_t give = outLeft < kZlibChunk ? outLeft : kZlibChunk;
    zs->next_out = out;
    zs->avail_out = static_cast<uInt>(give);
    ret = inflate(zs.get(), Z_NO_FLUSH);
    const size_t produced = give - zs->avail_out;
    out += produced;
    outLeft -= produced;
    if (ret == Z_STREAM_END) break;
    // All input is consumed but output is still short; leaving the loop lets the check below
    // report the byte counts instead of corruption.
    if (ret == Z_BUF_ERROR && zs->avail_in == 0 && inLeft == 0) break;  // input exhausted
    if (ret != Z_OK) {
      output_.SetSize(0);
      throw TzpCompressError("compressed dataset: corrupt zlib data (" + ZlibMessage(ret, zs.get()) + ")");
    }
  }
  // For example, n = 1000 with zlib stopping at 600 reports "ends after 600 of 1000".
  if (outLeft > 0) {
    output_.SetSize(0);
    throw TzpCompressError("compressed dataset: zlib data ends after " + std::to_string(n - outLeft) +
                           " of " + std::to_string(n) + " announced bytes");
  }
  if (ret != Z_STREAM_END && (zs->avail_in > 0 || inLeft > 0)) {
    // All announced bytes are out; let zlib reach the stream's end so its checksum is verified.
    // Data beyond the announced length is ignored, as the reader stops at n bytes.
    uint8_t scratch[64];
    zs->next_out = scratch;
    zs->avail_out = sizeof scratch;
    if (zs->avail_in == 0) {
      zs->next_in = const_cast<Bytef*>(in);
      // Only one slice of the remaining input is fed to this final call.
      zs->avail_in = static_cast<uInt>(inLeft < kZlibChunk ? inLeft : kZlibChunk);
    }
    ret = inflate(zs.get(), Z_NO_FLUSH);
    // Only data, dictionary and memory errors are fatal; Z_OK, Z_BUF_ERROR or Z_STREAM_END from
    // this single call with 64 bytes of output room is accepted.
    if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_MEM_ERROR) {
      output_.SetSize(0);
      throw TzpCompressError("compressed dataset: corrupt zlib data (" + ZlibMessage(ret, zs.get()) + ")");
    }
  }
}

std::vector<uint8_t> TzpCompress::CompressBytes(const uint8_t* data, size_t size) {
  // Larger inputs cannot be described by the 32-bit length word.
  if (size > UINT32_MAX) throw TzpCompressError("compressed dataset: data too large for its length word");
  // compressBound is compress2's worst case, so the buffer never runs short; written then shrinks
  // to the real size.
  const uLong bound = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(kLengthWordSize + bound);
  const uint32_t n = static_cast<uint32_t>(size);
  std::memcpy(out.data(), &n, kLengthWordSize);
  uLongf written = bound;
  const int ret = compress2(out.data() + kLengthWordSize, &written, data, static_cast<uLong>(size),
                            Z_DEFAULT_COMPRESSION);
  if (ret != Z_OK) throw TzpCompressError("compressed dataset: zlib compression failed");
  out.resize(kLengthWordSize + written);
  return out;
}

std::vector<uint8_t> TzpCompress::Compress(const TzpDataSet& dataset, TzpRecordsetFormat format) {
  const std::vector<uint8_t> raw = dataset.SaveToBytes(format);
  return CompressBytes(raw.data(), raw.size());
}

void TzpCompress::WriteDataSet(TzpNetPacket& packet, const TzpDataSet& dataset, TzpRecordsetFormat format) {
  const std::vector<uint8_t> bytes = Compress(dataset, format);
  packet.WriteStreamBytes(bytes.data(), bytes.size());
}
