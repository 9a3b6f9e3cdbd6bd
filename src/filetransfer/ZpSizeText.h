#pragma once
// Sizes and rates as the file panel shows them: the value in the largest unit it exceeds, with at
// most two decimals and no trailing zeros ("1.5K", "2M/s", "1024B").
#include <cstdint>
#include <string>

namespace zp {

// "0.##": at most two decimals, rounded half away from zero, no trailing zeros or point.
std::string FormatDecimal2(double value);
// Bytes above 1 GiB in G, above 1 MiB in M, above 1 KiB in K, else in B.
std::string FormatSize(int64_t bytes);
// Bytes per second above 1 MiB in "M/s", above 1 KiB in "K/s", else "B/s".
std::string FormatRate(int64_t bytesPerSecond);

}  // namespace zp
