/*
 * Checks the client log database: a second open drops entries older than one month from both log
 * tables, each socket error written adds its own row even when repeated, and MonthsBefore clamps
 * the day to the end of a shorter month. The log is opened once to create its tables, filled
 * through a separate connection, then opened again to trigger the pruning.
 */
#include "storage/TzpClientLog.h"

#include "ZpStorageFixture.h"
#include "platform/ZpDateTime.h"

namespace {

class TzpClientLogTest : public ZpStorageTest {
 protected:
  std::string file = tmp.Path() + "ClientLog.db";
};

TEST_F(TzpClientLogTest, StartKeepsTheLastMonth) {
  { TzpClientLog log(file); }
  const double now = zp::Now();
  TzpSqliteDb db(file);
  // Ages are in days before now: 400, 40 and 32 lie beyond one month and are dropped, while 20, 1
  // and 0 remain, which gives the count of 3 and an oldest entry of now minus 20.
  for (double age : {400.0, 40.0, 32.0, 20.0, 1.0, 0.0}) {
    TzpSqlStatement st = db.Prepare("INSERT INTO tbSocketError (logTime, type, error) VALUES (?1, 1, 'e')");
    st.Bind(1, now - age).Run();
    TzpSqlStatement er = db.Prepare("INSERT INTO tbError (logTime) VALUES (?1)");
    er.Bind(1, now - age).Run();
  }
  // Opening the same file again is what runs the pruning; no separate call is made.
  TzpClientLog log(file);
  EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM tbSocketError"), 3);
  EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM tbError"), 3);
  TzpSqlStatement oldest = db.Prepare("SELECT min(logTime) FROM tbSocketError");
  ASSERT_TRUE(oldest.Step());
  EXPECT_DOUBLE_EQ(oldest.ColumnDouble(0), now - 20.0);
}

TEST_F(TzpClientLogTest, EveryEntryIsItsOwnRow) {
  const double before = zp::Now();
  TzpClientLog log(file);
  log.WriteSocketError(10054, "连接被重置 'x'");
  log.WriteSocketError(10054, "连接被重置 'x'");
  EXPECT_EQ(
      QueryInt(file, "SELECT count(*) FROM tbSocketError WHERE type = 10054 AND error = '连接被重置 ''x'''"),
      2);
  EXPECT_EQ(
      QueryInt(file, "SELECT count(*) FROM tbSocketError WHERE logTime >= " + std::to_string(before - 0.001)),
      2);
}

// Each case steps one month back: 31 March 2024 becomes 29 February (a leap year), 30 March 2023
// becomes 28 February, January wraps to December of the year before, and the time of day is kept.
TEST(TzpClientLogMonths, MonthsBeforeClampsToTheMonthEnd) {
  struct Case {
    double from, expected;
  };
  for (const Case& c :
       {Case{zp::EncodeDateTime(2024, 3, 31, 13, 30, 0), zp::EncodeDateTime(2024, 2, 29, 13, 30, 0)},
        Case{zp::EncodeDateTime(2023, 3, 30, 0, 0, 0), zp::EncodeDateTime(2023, 2, 28, 0, 0, 0)},
        Case{zp::EncodeDateTime(2024, 1, 15, 6, 0, 0), zp::EncodeDateTime(2023, 12, 15, 6, 0, 0)},
        Case{zp::EncodeDate(2024, 5, 1), zp::EncodeDate(2024, 4, 1)}})
    EXPECT_NEAR(TzpClientLog::MonthsBefore(c.from, 1), c.expected, 1e-9) << zp::FormatDateTime(c.from);
}

}  // namespace
