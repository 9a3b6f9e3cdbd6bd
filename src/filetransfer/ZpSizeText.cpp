/*
 * Formats byte counts and rates with binary units and at most two decimals.
 */
#include "filetransfer/ZpSizeText.h"

#include <cmath>
#include <cstdio>

namespace zp {
namespace {
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;
constexpr int64_t kGiB = 1024 * kMiB;
}  // namespace

std::string FormatDecimal2(double value) {
  double rounded = std::round(value * 100.0) / 100.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", rounded);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string FormatSize(int64_t bytes) {
  // The tests are strict, so exactly 1024 bytes prints "1024B", while 1536 prints "1.5K".
  if (bytes > kGiB) return FormatDecimal2(double(bytes) / double(kGiB)) + "G";
  if (bytes > kMiB) return FormatDecimal2(double(bytes) / double(kMiB)) + "M";
  if (bytes > kKiB) return FormatDecimal2(double(bytes) / double(kKiB)) + "K";
  return FormatDecimal2(double(bytes)) + "B";
}

// A rate has no G step: 2 GiB/s prints as "2048M/s".
std::string FormatRate(int64_t rate) {
  if (rate > kMiB) return FormatDecimal2(double(rate) / double(kMiB)) + "M/s";
  if (rate > kKiB) return FormatDecimal2(double(rate) / double(kKiB)) + "K/s";
  return FormatDecimal2(double(rate)) + "B/s";
}

}  // namespace zp
