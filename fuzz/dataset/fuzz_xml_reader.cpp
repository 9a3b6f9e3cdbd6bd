// Fuzzes the XML recordset reader (UTF-8 or UTF-16 text) and its tokenizer.
#include "ZpFuzzRoundTrip.h"
#include "foundation/ZpRecordsetXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TzpDataSet ds;
  try {
    zp::recordset::ReadRecordsetXml(data, size, ds, kFuzzMaxValues);
  } catch (const TzpDataSetError&) {
    return 0;
  }
  CheckRoundTrip(ds, TzpRecordsetFormat::Xml);
  return 0;
}
