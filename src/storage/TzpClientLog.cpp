/*
 * Opens the error log database, brings its schema up to date, and in one transaction deletes rows
 * from both log tables that are older than the retention period. Date-times are doubles: whole
 * days counted from 1899-12-30, with the time of day as the fraction.
 */
#include "storage/TzpClientLog.h"

#include <chrono>
#include <cmath>

#include "foundation/TzpSqliteDb.h"
#include "platform/ZpDateTime.h"
#include "storage/TzpStorageSchema.h"

namespace {

constexpr std::chrono::sys_days kDayZero = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};

}  // namespace

double TzpClientLog::MonthsBefore(double dt, int months) {
  using namespace std::chrono;
  // floor splits day and time correctly even when dt is negative.
  const double dayPart = std::floor(dt);
  const double timePart = dt - dayPart;
  year_month_day ymd{kDayZero + days{static_cast<long>(dayPart)}};
  year_month_day moved = ymd - std::chrono::months{months};
  // For example, 31 March minus one month gives 31 February, which is not a valid date, so it is
  // clamped to the last day of February. The time of day is added back unchanged.
  if (!moved.ok()) moved = year_month_day_last{moved.year(), month_day_last{moved.month()}};
  return static_cast<double>((sys_days{moved} - kDayZero).count()) + timePart;
}

TzpClientLog::TzpClientLog(const std::string& path) : db_(std::make_unique<TzpSqliteDb>(path)) {
  EnsureSchema(*db_, ClientLogTables());
  // Because the comparison is strict, entries logged exactly at the limit are kept.
  const double limit = MonthsBefore(zp::Now(), kRetentionMonths);
  TzpSqlTransaction tx(*db_);
  for (const char* sql :
       {"DELETE FROM tbError WHERE logTime < ?1", "DELETE FROM tbSocketError WHERE logTime < ?1"}) {
    TzpSqlStatement st = db_->Prepare(sql);
    st.Bind(1, limit);
    st.Run();
  }
  tx.Commit();
}

TzpClientLog::~TzpClientLog() = default;

void TzpClientLog::WriteSocketError(int32_t code, const std::string& message) {
  TzpSqlStatement st = db_->Prepare("INSERT INTO tbSocketError (logTime, type, error) VALUES (?1, ?2, ?3)");
  st.Bind(1, zp::Now()).Bind(2, code).Bind(3, message);
  st.Run();
}

int64_t TzpClientLog::Count() {
  TzpSqlStatement st = db_->Prepare("SELECT COUNT(*) FROM tbSocketError");
  return st.Step() ? st.ColumnInt64(0) : 0;
}
