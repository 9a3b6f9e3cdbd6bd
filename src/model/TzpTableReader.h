#pragma once
// Reads one of the tables the server sends for the model: the named columns are looked up once,
// then values are read by row and by the column's place in the list given. UI thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/TzpDataSet.h"

class TzpNetPacket;
class TzpCompress;

class TzpTableReader {
 public:
  // Throws TzpDataSetError naming the table and the column when the table has rows and lacks one
  // of the columns (an empty table needs none).
  TzpTableReader(const TzpDataSet& dataset, const char* table, std::initializer_list<const char*> columns);

  size_t RowCount() const { return dataset_.RecordCount(); }
  // Null for a row shorter than the table's columns.
  const TzpFieldValue& Value(size_t row, size_t column) const;
  std::string Text(size_t row, size_t column) const { return Value(row, column).AsString(); }
  int32_t Int32(size_t row, size_t column) const {
    return static_cast<int32_t>(Value(row, column).AsInteger());
  }
  int64_t Int64(size_t row, size_t column) const { return Value(row, column).AsInteger(); }
  double DateTime(size_t row, size_t column) const { return Value(row, column).AsDateTime(); }

  // Decodes the packet's next compressed dataset into `scratch`. A block too short to hold a
  // dataset reads as an empty table, never as the rows the scratch held before. Throws what
  // TzpCompress::LoadDataSet throws.
  static void LoadBlock(TzpDataSet& scratch, TzpNetPacket& packet, TzpCompress& reader);

 private:
  const TzpDataSet& dataset_;
  std::vector<int> columns_;
};
