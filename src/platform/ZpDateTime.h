#pragma once
// Date-times as the system keeps them: local time as double days since 1899-12-30.
#include <ctime>
#include <string>

namespace zp {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a day count

// Proleptic Gregorian calendar arithmetic: days relative to 1970-01-01 and back (H. Hinnant's
// algorithms).
long DaysFromCivil(long year, unsigned month, unsigned day);
void CivilFromDays(long days, int& year, int& month, int& day);

double Now();
double FromTimeT(std::time_t t);  // local time
std::time_t ToTimeT(double dt);
double EncodeDate(int year, int month, int day);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
// "yyyy-mm-dd hh:nn:ss"
std::string FormatDateTime(double dt);
// "yyyy-mm-dd"
std::string FormatDate(double dt);
// "hh:nn:ss"
std::string FormatTime(double dt);

}  // namespace zp
