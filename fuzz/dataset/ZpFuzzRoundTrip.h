#pragma once
// What both reader fuzz targets check: a load either fails with TzpDataSetError or gives a
// dataset that the writer of the same format saves (or refuses with TzpDataSetError) and the
// reader loads again with the same shape.
#include <cstdlib>
#include <vector>

#include "foundation/TzpDataSet.h"

// Few values per input keep every run fast; the limit itself is part of what is tested.
inline constexpr size_t kFuzzMaxValues = 100000;

inline void CheckRoundTrip(const TzpDataSet& ds, TzpRecordsetFormat format) {
  std::vector<uint8_t> saved;
  try {
    saved = ds.SaveToBytes(format);
  } catch (const TzpDataSetError&) {
    return;  // a value the format cannot carry
  }
  TzpDataSet again;
  again.LoadFromBytes(saved.data(), saved.size(), kFuzzMaxValues);  // must not throw
  if (again.ColumnCount() != ds.ColumnCount() || again.RecordCount() != ds.RecordCount()) std::abort();
}
