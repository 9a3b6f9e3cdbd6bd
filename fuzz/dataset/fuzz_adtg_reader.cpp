// Fuzzes the ADTG reader with arbitrary bytes behind the TableGram magic.

#include "ZpFuzzRoundTrip.h"
#include "foundation/ZpAdtg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TzpDataSet ds;
  try {
    zp::recordset::ReadAdtg(data, size, ds, kFuzzMaxValues);
  } catch (const TzpDataSetError&) {
    return 0;
  }
  CheckRoundTrip(ds, TzpRecordsetFormat::Adtg);
  return 0;
}
