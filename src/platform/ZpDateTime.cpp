/*
 * Converts between day-count doubles (integer part the day, fraction the time of day), civil
 * dates, time_t and text. Split is the shared path from a double to calendar fields for ToTimeT
 * and the formatters.
 */
#include "platform/ZpDateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace zp {
namespace {

struct Parts {
  int y, mo, d, h, mi, s;
};

Parts Split(double dt) {
  double days = std::floor(dt);
  long secs = std::lround((dt - days) * 86400.0);
  long dayNum = static_cast<long>(days);
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which becomes
  // 00:00:00 of the next day.
  if (secs >= 86400) {
    secs -= 86400;
    ++dayNum;
  }
  Parts p{};
  CivilFromDays(dayNum - static_cast<long>(kUnixEpochDays), p.y, p.mo, p.d);
  p.h = static_cast<int>(secs / 3600);
  p.mi = static_cast<int>(secs / 60 % 60);
  p.s = static_cast<int>(secs % 60);
  return p;
}

}  // namespace

long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are counted from March, so the leap day falls last in the year; for 1970-01-01 this
  // gives era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 is 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long>(yoe) + era * 400 + (m <= 2));
}

double EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, month, day)) + kUnixEpochDays;
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  return EncodeDate(year, month, day) +
         (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / 86400000.0;
}

double FromTimeT(std::time_t t) {
  std::tm tm{};
  // Local time, so the result follows the machine's time zone; whole seconds only.
  localtime_r(&t, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::time_t ToTimeT(double dt) {
  Parts p = Split(dt);
  std::tm tm{};
  tm.tm_year = p.y - 1900;
  tm.tm_mon = p.mo - 1;
  tm.tm_mday = p.d;
  tm.tm_hour = p.h;
  tm.tm_min = p.mi;
  tm.tm_sec = p.s;
  // -1 lets mktime decide whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

double Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return FromTimeT(t) + static_cast<double>(ms) / 86400000.0;
}

std::string FormatDateTime(double dt) {
  Parts p = Split(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.y, p.mo, p.d, p.h, p.mi, p.s);
  return buf;
}

// The substrings rely on the fixed 19-character form, which holds for four-digit years.
std::string FormatDate(double dt) { return FormatDateTime(dt).substr(0, 10); }
std::string FormatTime(double dt) { return FormatDateTime(dt).substr(11); }

}  // namespace zp
