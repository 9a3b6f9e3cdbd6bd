/*
 * Keeps direct offers in the direct_offers table keyed by fileID, preparing one statement per call
 * and binding parameters by their ?N index. A sender's offers can be counted and trimmed oldest
 * first, and offers not touched since a given time can be purged together.
 */
#include "server/TzpDirectOfferRepository.h"

#include "server/TzpServerDb.h"

namespace {

// The column indexes follow the SELECT list in FindDirectOffer, so both must change together.
TzpDirectOfferRow ReadDirectOffer(TzpSqlStatement& st) {
  TzpDirectOfferRow r;
  r.fileID = st.ColumnText(0);
  r.senderID = st.ColumnText(1);
  r.receiverID = st.ColumnText(2);
  r.fileSize = st.ColumnInt64(3);
  // accepted is stored as an integer, and any nonzero value reads as true.
  r.accepted = st.ColumnInt64(4) != 0;
  r.lastAt = st.ColumnInt64(5);
  return r;
}

}  // namespace

void TzpDirectOfferRepository::SaveDirectOffer(const TzpDirectOfferRow& row) {
  // This is an upsert: saving a fileID that already exists overwrites every other column instead
  // of failing.
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT INTO direct_offers(fileID, senderID, receiverID, fileSize, accepted, lastAt) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(fileID) DO UPDATE SET senderID = excluded.senderID, "
      "receiverID = excluded.receiverID, fileSize = excluded.fileSize, accepted = excluded.accepted, "
      "lastAt = excluded.lastAt");
  st->Bind(1, row.fileID).Bind(2, row.senderID).Bind(3, row.receiverID).Bind(4, row.fileSize);
  st->Bind(5, int64_t(row.accepted)).Bind(6, row.lastAt);
  st->Run();
}

std::optional<TzpDirectOfferRow> TzpDirectOfferRepository::FindDirectOffer(const std::string& fileID) {
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT fileID, senderID, receiverID, fileSize, accepted, lastAt FROM direct_offers WHERE fileID = ?1");
  st->Bind(1, fileID);
  if (!st->Step()) return std::nullopt;
  return ReadDirectOffer(*st);
}

void TzpDirectOfferRepository::SetDirectOfferAccepted(const std::string& fileID, int64_t lastAt) {
  // An unknown fileID matches no row, so nothing changes and no error is reported.
  TzpServerDb::Sql st = db_.Prepare("UPDATE direct_offers SET accepted = 1, lastAt = ?2 WHERE fileID = ?1");
  st->Bind(1, fileID).Bind(2, lastAt);
  st->Run();
}

void TzpDirectOfferRepository::TouchDirectOffer(const std::string& fileID, int64_t lastAt) {
  TzpServerDb::Sql st = db_.Prepare("UPDATE direct_offers SET lastAt = ?2 WHERE fileID = ?1");
  st->Bind(1, fileID).Bind(2, lastAt);
  st->Run();
}

void TzpDirectOfferRepository::DeleteDirectOffer(const std::string& fileID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM direct_offers WHERE fileID = ?1");
  st->Bind(1, fileID);
  st->Run();
}

size_t TzpDirectOfferRepository::DirectOfferCount(const std::string& senderID) {
  TzpServerDb::Sql st = db_.Prepare("SELECT COUNT(*) FROM direct_offers WHERE senderID = ?1");
  st->Bind(1, senderID);
  // COUNT(*) yields a row even when the sender has none, giving 0.
  return st->Step() ? static_cast<size_t>(st->ColumnInt64(0)) : 0;
}

void TzpDirectOfferRepository::DeleteOldestDirectOffer(const std::string& senderID) {
  TzpServerDb::Sql st = db_.Prepare(
      "DELETE FROM direct_offers WHERE fileID = "
      "(SELECT fileID FROM direct_offers WHERE senderID = ?1 ORDER BY lastAt, fileID LIMIT 1)");
  st->Bind(1, senderID);
  st->Run();
}

void TzpDirectOfferRepository::DeleteDirectOffersBefore(int64_t lastBefore) {
  // The comparison is strict: an offer whose lastAt equals lastBefore stays.
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM direct_offers WHERE lastAt < ?1");
  st->Bind(1, lastBefore);
  st->Run();
}
