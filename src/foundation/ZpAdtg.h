#pragma once
// ADO's binary persistence format (ADTG, a "TableGram"): reader and writer.
//
//   01 07 'T' 'G' '!' 00 00 00 00        header (version 0.0, little-endian)
//   02 size options                      handler options
//   03 size result descriptor            column and row counts
//   10 size context                      rowset properties
//   [05 size table]*                     base tables (provider-backed files)
//   [06 size column]*                    one per column, ordinal order
//   rows: 07 original [0A update | 0C delete] | 0D insert ...
//   0F                                   done
//
// Every metadata element is token + uint16 size + body, so unknown tails are skipped.
#include <cstdint>
#include <vector>

#include "foundation/TzpDataSet.h"

namespace zp::recordset {

inline constexpr uint8_t kAdtgMagic[5] = {0x01, 0x07, 'T', 'G', '!'};

enum AdtgToken : uint8_t {
  kTokHeader = 0x01,
  kTokHandlerOptions = 0x02,
  kTokResultDescriptor = 0x03,
  kTokTable = 0x05,
  kTokColumn = 0x06,
  kTokRow = 0x07,
  kTokChange = 0x0A,
  kTokDelete = 0x0C,
  kTokInsert = 0x0D,
  kTokDone = 0x0F,
  kTokContext = 0x10,
  kTokChildRow = 0x87,
};

// Column flag bits (DBCOLUMNFLAGS).
enum AdtgColumnFlag : uint32_t {
  kFlagWrite = 0x04,
  kFlagFixedLength = 0x10,
  kFlagIsNullable = 0x20,
  kFlagMayBeNull = 0x40,
  kFlagIsLong = 0x80,
  kFlagIsChapter = 0x2000,
};

inline constexpr uint16_t kDbTypeChapter = 0x88;

// Fills `out` (empty on entry) from a TableGram; throws TzpDataSetError on anything it cannot
// read, including hierarchical (chaptered) recordsets and more than maxValues values.
void ReadAdtg(const uint8_t* data, size_t size, TzpDataSet& out, size_t maxValues);

// A TableGram of the dataset laid out as ADO writes a client-built recordset; throws
// TzpDataSetError for a value its column cannot hold.
std::vector<uint8_t> WriteAdtg(const TzpDataSet& ds);

}  // namespace zp::recordset
