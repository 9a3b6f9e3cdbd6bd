/*
 * Stores, reads and deletes kept packets in two tables. kept_bodies holds each body once, and
 * kept_for holds one row per recipient that points to the body by bodyID. Reading and forgetting
 * act on the kept_for rows, and per-user counts are read from kept_usage.
 */
#include "server/TzpKeptPacketRepository.h"

#include "server/TzpServerDb.h"

void TzpKeptPacketRepository::Keep(const std::vector<std::string>& recipientIDs,
                                   const TzpKeptPacket& packet) {
  if (recipientIDs.empty()) return;
  // The body and all its references are committed together by tx.Commit; an exception before that
  // leaves the savepoint uncommitted.
  TzpServerSavepoint tx(db_);
  {
    TzpServerDb::Sql st = db_.Prepare(
        "INSERT INTO kept_bodies(senderID, command, msgID, teamID, keptTime, bytes, body) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st->Bind(1, packet.senderID).Bind(2, int64_t(Code(packet.command))).Bind(3, packet.msgID);
    st->Bind(4, packet.teamID).Bind(5, packet.keptTime).Bind(6, int64_t(packet.body.size()));
    st->BindBlob(7, packet.body.data(), packet.body.size());
    st->Run();
  }
  // The body's row id, read right after its insert, links each reference to it.
  const int64_t bodyID = db_.LastInsertRowId();
  for (const std::string& recipient : recipientIDs) {
    TzpServerDb::Sql st = db_.Prepare(
        "INSERT INTO kept_for(recipientID, command, teamID, bodyID, bytes) VALUES(?1, ?2, ?3, ?4, ?5)");
    st->Bind(1, recipient).Bind(2, int64_t(Code(packet.command))).Bind(3, packet.teamID).Bind(4, bodyID);
    st->Bind(5, int64_t(packet.body.size()));
    st->Run();
  }
  tx.Commit();
}

std::vector<TzpKeptPacket> TzpKeptPacketRepository::NextKept(const std::string& recipientID,
                                                             ZpCommand command, ZpCommand orCommand,
                                                             size_t maxBytes) {
  std::vector<TzpKeptPacket> out;
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT f.keyID, f.command, b.senderID, b.msgID, b.teamID, b.keptTime, f.bytes, b.body "
      "FROM kept_for f JOIN kept_bodies b ON b.bodyID = f.bodyID "
      "WHERE f.recipientID = ?1 AND f.command IN (?2, ?3) ORDER BY f.keyID");
  st->Bind(1, recipientID).Bind(2, int64_t(Code(command))).Bind(3, int64_t(Code(orCommand)));
  size_t total = 0;
  while (st->Step()) {
    // Each row is measured as its body size plus kRowOverheadBytes.
    const size_t bytes = size_t(st->ColumnInt64(6)) + kRowOverheadBytes;
    // The first row is always taken, even when larger than maxBytes, so an oversized body cannot
    // stall delivery. With maxBytes 1000 and bodies of 600 and 300, the rows measure 856 and 556;
    // the second would make 1412, so the batch stops at one.
    if (!out.empty() && total + bytes > maxBytes) break;
    total += bytes;
    TzpKeptPacket k;
    k.keyID = st->ColumnInt64(0);
    k.command = static_cast<ZpCommand>(st->ColumnInt64(1));
    k.senderID = st->ColumnText(2);
    k.msgID = st->ColumnText(3);
    k.teamID = st->ColumnText(4);
    k.keptTime = st->ColumnDouble(5);
    const auto* p = static_cast<const char*>(st->ColumnBlob(7));
    // A null blob pointer, as for an empty body, is read as an empty string rather than
    // dereferenced.
    k.body.assign(p ? p : "", st->ColumnBytes(7));
    out.push_back(std::move(k));
  }
  return out;
}

void TzpKeptPacketRepository::Forget(const std::vector<int64_t>& keyIDs) {
  // All the deletes run in one savepoint, so a batch's references are committed together.
  TzpServerSavepoint tx(db_);
  for (int64_t key : keyIDs) {
    TzpServerDb::Sql st = db_.Prepare("DELETE FROM kept_for WHERE keyID = ?1");
    st->Bind(1, key);
    st->Run();
  }
  tx.Commit();
}

void TzpKeptPacketRepository::ForgetTeamTraffic(const std::string& recipientID, const std::string& teamID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM kept_for WHERE recipientID = ?1 AND teamID = ?2");
  st->Bind(1, recipientID).Bind(2, teamID);
  st->Run();
}

size_t TzpKeptPacketRepository::ForgetKeptBefore(double keptBefore) {
  TzpServerDb::Sql st = db_.Prepare(
      "DELETE FROM kept_for WHERE bodyID IN (SELECT bodyID FROM kept_bodies WHERE keptTime < ?1)");
  st->Bind(1, keptBefore);
  st->Run();
  return size_t(db_.Changes());
}

TzpKeptUsage TzpKeptPacketRepository::Usage(const std::string& userID, TzpKeptRole role) {
  TzpServerDb::Sql st = db_.Prepare("SELECT count, bytes FROM kept_usage WHERE userID = ?1 AND role = ?2");
  st->Bind(1, userID).Bind(2, int32_t(role));
  // A user with no usage row reports zero count and zero bytes.
  if (!st->Step()) return {};
  return {st->ColumnInt64(0), st->ColumnInt64(1)};
}
