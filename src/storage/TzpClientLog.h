#pragma once
// The error log (ClientLog.db): socket errors of the server connection. Opening it drops entries
// older than the retention of one month. Database errors throw TzpSqliteError. Created by the
// client manager after the client database; UI thread only.
#include <cstdint>
#include <memory>
#include <string>

class TzpSqliteDb;

class TzpClientLog {
 public:
  static constexpr int kRetentionMonths = 1;

  // Opens `path` (TzpClientConfig::GetLogFile), adding missing tables and columns, and prunes.
  explicit TzpClientLog(const std::string& path);
  ~TzpClientLog();
  TzpClientLog(const TzpClientLog&) = delete;
  TzpClientLog& operator=(const TzpClientLog&) = delete;

  void WriteSocketError(int32_t code, const std::string& message);
  // How many socket errors the log holds.
  int64_t Count();

  // The date-time `months` calendar months before `dt`, the day clamped to the month's end.
  static double MonthsBefore(double dt, int months);

 private:
  std::unique_ptr<TzpSqliteDb> db_;
};
