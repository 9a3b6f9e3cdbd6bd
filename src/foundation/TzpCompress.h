#pragma once
// Compressed datasets: a table the server sends inside a packet as a stream value holding
//
//   offset 0   uint32 LE   length n of the decompressed data
//          4   ...         zlib (RFC 1950) data that inflates to n bytes: a persisted recordset
//
// TzpCompress decodes them into a TzpDataSet; both of its streams are reused for every dataset.
// Used on the user-interface thread only, one packet at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/TzpDataSet.h"
#include "foundation/TzpEnhanceStream.h"

class TzpNetPacket;

// A compressed dataset that cannot be inflated (corrupt or short data, or an announced size
// beyond the limit). A TzpDataSetError, so callers catch one type for every dataset failure.
class TzpCompressError : public TzpDataSetError {
 public:
  using TzpDataSetError::TzpDataSetError;
};

class TzpCompress {
 public:
  // Largest decompressed size accepted from a peer before anything is allocated.
  static constexpr size_t kDefaultMaxDecompressed = size_t(256) << 20;

  explicit TzpCompress(size_t maxDecompressed = kDefaultMaxDecompressed) : max_(maxDecompressed) {}
  TzpCompress(const TzpCompress&) = delete;
  TzpCompress& operator=(const TzpCompress&) = delete;

  size_t MaxDecompressed() const { return max_; }
  void SetMaxDecompressed(size_t n) { max_ = n; }

  // Reads the next stream value of the packet and loads the dataset from it. A value shorter
  // than 4 bytes leaves the dataset as it was (the caller then reads the rows it held before).
  // Throws TzpCompressError when inflating fails and TzpDataSetError when the recordset cannot
  // be read; the dataset is unchanged in both cases.
  void LoadDataSet(TzpDataSet& dataset, TzpNetPacket& packet);
  // The same from the bytes of one stream value (length word + zlib data).
  void LoadDataSet(TzpDataSet& dataset, const uint8_t* data, size_t size);

  // Length word + zlib data of the dataset saved in the given format.
  static std::vector<uint8_t> Compress(const TzpDataSet& dataset, TzpRecordsetFormat format);
  static std::vector<uint8_t> CompressBytes(const uint8_t* data, size_t size);
  // Appends the compressed dataset to the packet as a stream value.
  static void WriteDataSet(TzpNetPacket& packet, const TzpDataSet& dataset, TzpRecordsetFormat format);

 private:
  void LoadFromInput(TzpDataSet& dataset);
  void Inflate(size_t n);

  TzpEnhanceStream input_;
  TzpEnhanceStream output_;
  size_t max_;
};
