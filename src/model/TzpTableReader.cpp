/*
 * Resolves a table's column names to indexes once, then reads cells by row and list position,
 * falling back to a shared null value; LoadBlock refills a reused scratch dataset.
 */
#include "model/TzpTableReader.h"

#include "foundation/TzpCompress.h"

TzpTableReader::TzpTableReader(const TzpDataSet& dataset, const char* table,
                               std::initializer_list<const char*> columns)
    : dataset_(dataset) {
  columns_.reserve(columns.size());
  for (const char* name : columns) {
    const int c = dataset.FindColumn(name);
    // A missing column in an empty table is stored as -1, and Value then yields null for it.
    if (c < 0 && dataset.RecordCount() > 0)
      throw TzpDataSetError(std::string(table) + " table: no column '" + name + "'");
    columns_.push_back(c);
  }
}

const TzpFieldValue& TzpTableReader::Value(size_t row, size_t column) const {
  static const TzpFieldValue kNull;
  const int c = columns_.at(column);
  const std::vector<TzpFieldValue>& values = dataset_.Row(row);
  return c >= 0 && static_cast<size_t>(c) < values.size() ? values[static_cast<size_t>(c)] : kNull;
}

void TzpTableReader::LoadBlock(TzpDataSet& scratch, TzpNetPacket& packet, TzpCompress& reader) {
  // Cleared first, so a short block never leaves the previous rows behind.
  scratch.Clear();
  reader.LoadDataSet(scratch, packet);
}
