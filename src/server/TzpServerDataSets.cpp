/*
 * Builds the recordsets the messaging port sends. Table turns a list of column names and kinds
 * into an empty TzpDataSet with typed columns. Each public function builds its table that way,
 * then appends one row per input row, with the values in the same order as the columns. Text
 * becomes capped wide strings, numbers 4-byte integers, times 8-byte dates filled from doubles,
 * and bodies long binary.
 */
#include "server/TzpServerDataSets.h"

namespace zpserver {
namespace {

// The four column shapes Table knows. Each case below sets the type, the size, and whether the
// column is fixed-length or long.
enum class Kind { Text, Int, Date, Blob };

TzpDataSet Table(std::initializer_list<std::pair<const char*, Kind>> columns) {
  TzpDataSet ds;
  for (const auto& [name, kind] : columns) {
    TzpDataColumn c;
    c.name = name;
    switch (kind) {
      case Kind::Text:
        c.type = TzpColumnType::WStr;
        // Every text column is declared kTextColumnChars (255) characters wide, so stored text
        // must already fit.
        c.size = kTextColumnChars;
        break;
      case Kind::Int:
        c.type = TzpColumnType::I4;
        c.size = 4;
        c.fixedLength = true;
        break;
      case Kind::Date:
        c.type = TzpColumnType::Date;
        c.size = 8;
        c.fixedLength = true;
        break;
      case Kind::Blob:
        c.type = TzpColumnType::Bytes;
        // The largest 32-bit size, together with isLong, describes a column with no fixed length.
        c.size = 0xFFFFFFFF;
        c.isLong = true;
        break;
    }
    ds.AddColumn(c);
  }
  return ds;
}

// Short makers that keep each AppendRow readable. D puts a time into a Date column as a floating
// value.
TzpFieldValue T(const std::string& s) { return TzpFieldValue::Text(s); }
TzpFieldValue I(int64_t v) { return TzpFieldValue::Int(v); }
TzpFieldValue D(double v) { return TzpFieldValue::Float(v); }

}  // namespace

TzpDataSet DepartsTable(const std::vector<TzpDepartRow>& rows) {
  TzpDataSet ds = Table({{"departID", Kind::Text},
                         {"departName", Kind::Text},
                         {"parentID", Kind::Text},
                         {"remark", Kind::Text},
                         {"sortIndex", Kind::Int}});
  for (const auto& r : rows)
    ds.AppendRow({T(r.departID), T(r.departName), T(r.parentID), T(r.remark), I(r.sortIndex)});
  return ds;
}

TzpDataSet UsersTable(const std::vector<TzpUserRow>& rows,
                      const std::function<int32_t(const std::string&)>& status) {
  TzpDataSet ds = Table({{"userID", Kind::Text},
                         {"userName", Kind::Text},
                         {"departID", Kind::Text},
                         {"sign", Kind::Text},
                         {"headIndex", Kind::Int},
                         {"sortIndex", Kind::Int},
                         {"status", Kind::Int},
                         {"admin", Kind::Int}});
  // The status callback runs once per row with that user's ID, and it is the only value taken from
  // outside the rows. admin becomes 1 or 0.
  for (const auto& r : rows)
    ds.AppendRow({T(r.userID), T(r.userName), T(r.departID), T(r.sign), I(r.headIndex), I(r.sortIndex),
                  I(status(r.userID)), I(r.admin ? 1 : 0)});
  return ds;
}

TzpDataSet TeamsTable(const std::vector<TzpTeamRow>& rows) {
  TzpDataSet ds = Table(
      {{"teamID", Kind::Text}, {"teamName", Kind::Text}, {"remark", Kind::Text}, {"lastTime", Kind::Date}});
  // lastTime is passed as the double the row holds, for the Date column.
  for (const auto& r : rows) ds.AppendRow({T(r.teamID), T(r.teamName), T(r.remark), D(r.lastTime)});
  return ds;
}

TzpDataSet TeamMembersTable(const std::vector<TzpTeamMemberRow>& rows) {
  TzpDataSet ds = Table({{"teamID", Kind::Text}, {"userID", Kind::Text}, {"sortIndex", Kind::Int}});
  for (const auto& r : rows) ds.AppendRow({T(r.teamID), T(r.userID), I(r.sortIndex)});
  return ds;
}

TzpDataSet ContactGroupsTable(const std::vector<TzpContactGroupRow>& rows) {
  TzpDataSet ds = Table({{"groupID", Kind::Text}, {"groupName", Kind::Text}, {"sortIndex", Kind::Int}});
  for (const auto& r : rows) ds.AppendRow({T(r.groupID), T(r.groupName), I(r.sortIndex)});
  return ds;
}

TzpDataSet ContactMembersTable(const std::vector<TzpContactMemberRow>& rows) {
  TzpDataSet ds = Table(
      {{"memberID", Kind::Text}, {"groupID", Kind::Text}, {"userID", Kind::Text}, {"sortIndex", Kind::Int}});
  for (const auto& r : rows) ds.AppendRow({T(r.memberID), T(r.groupID), T(r.userID), I(r.sortIndex)});
  return ds;
}

TzpDataSet RecentContactsTable(const std::vector<TzpRecentContactRow>& rows) {
  TzpDataSet ds = Table({{"userID", Kind::Text}, {"lastTime", Kind::Date}});
  for (const auto& r : rows) ds.AppendRow({T(r.userID), D(r.lastTime)});
  return ds;
}

TzpDataSet OfflineMessagesTable(const std::vector<TzpKeptPacket>& rows) {
  TzpDataSet ds = Table(
      {{"msgID", Kind::Text}, {"relatedID", Kind::Text}, {"time", Kind::Date}, {"content", Kind::Blob}});
  for (const auto& r : rows)
    ds.AppendRow({T(r.msgID), T(r.senderID), D(r.keptTime),
                  TzpFieldValue::Blob(TzpFieldValue::Bytes(r.body.begin(), r.body.end()))});
  return ds;
}

}  // namespace zpserver
