/*
 * Checks the texts shown for byte sizes and transfer rates. A unit is used only once the value
 * exceeds 1024 of the unit below it, and at most two decimals are shown, with trailing zeros
 * dropped.
 */
#include "filetransfer/ZpSizeText.h"

#include <gtest/gtest.h>

#include "filetransfer/TzpFileTransferMgr.h"

namespace {

TEST(ZpSizeTextTest, SizesTakeTheLargestUnitTheyExceed) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {1024, "1024B"},  // not above 1 KiB
      {1025, "1K"},     // 1.0009… rounds to 1
      {1536, "1.5K"},
      {2048, "2K"},
      {1048576 + 10486, "1.01M"},
      {1073741824, "1024M"},  // exactly 1 GiB
      {1073741825, "1G"},
      {int64_t(5) * 1073741824 + 536870912, "5.5G"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TzpFileTransferMgr::FormatSize(c.bytes), c.text) << c.bytes;
  }
}

// Rates follow the size rule with /s appended, so exactly 1 MiB per second reads 1024K/s.
// FormatDecimal2 rounds to two places and drops trailing zeros, so 2.999 gives 3.
TEST(ZpSizeTextTest, RatesAndDecimals) {
  EXPECT_EQ(zp::FormatRate(2097152), "2M/s");
  EXPECT_EQ(zp::FormatRate(1048576), "1024K/s");
  EXPECT_EQ(zp::FormatRate(1536), "1.5K/s");
  EXPECT_EQ(zp::FormatRate(0), "0B/s");
  EXPECT_EQ(zp::FormatDecimal2(1.006), "1.01");
  EXPECT_EQ(zp::FormatDecimal2(2.999), "3");
  EXPECT_EQ(zp::FormatDecimal2(0.1), "0.1");
}

}  // namespace
