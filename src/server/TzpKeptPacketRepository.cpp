#include "server/TzpKeptPacketRepository.h"

#include "server/TzpServerDb.h"

void TzpKeptPacketRepository::Keep(const std::string& recipientID, const TzpKeptPacket& packet) {
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT INTO kept_packets(recipientID, command, senderID, msgID, teamID, keptTime, body) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  st->Bind(1, recipientID)
      .Bind(2, int64_t(Code(packet.command)))
      .Bind(3, packet.senderID)
      .Bind(4, packet.msgID);
  st->Bind(5, packet.teamID).Bind(6, packet.keptTime).BindBlob(7, packet.body.data(), packet.body.size());
  st->Run();
}

std::vector<TzpKeptPacket> TzpKeptPacketRepository::Kept(const std::string& recipientID, ZpCommand command) {
  return Kept(recipientID, command, command);
}

std::vector<TzpKeptPacket> TzpKeptPacketRepository::Kept(const std::string& recipientID, ZpCommand command,
                                                         ZpCommand orCommand) {
  std::vector<TzpKeptPacket> out;
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT keyID, command, senderID, msgID, teamID, keptTime, body FROM kept_packets "
      "WHERE recipientID = ?1 AND command IN (?2, ?3) ORDER BY keyID");
  st->Bind(1, recipientID).Bind(2, int64_t(Code(command))).Bind(3, int64_t(Code(orCommand)));
  while (st->Step()) {
    TzpKeptPacket k;
    k.keyID = st->ColumnInt64(0);
    k.command = static_cast<ZpCommand>(st->ColumnInt64(1));
    k.senderID = st->ColumnText(2);
    k.msgID = st->ColumnText(3);
    k.teamID = st->ColumnText(4);
    k.keptTime = st->ColumnDouble(5);
    const auto* p = static_cast<const char*>(st->ColumnBlob(6));
    k.body.assign(p ? p : "", st->ColumnBytes(6));
    out.push_back(std::move(k));
  }
  return out;
}

void TzpKeptPacketRepository::Forget(int64_t keyID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM kept_packets WHERE keyID = ?1");
  st->Bind(1, keyID);
  st->Run();
}

void TzpKeptPacketRepository::ForgetTeamTraffic(const std::string& recipientID, const std::string& teamID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM kept_packets WHERE recipientID = ?1 AND teamID = ?2");
  st->Bind(1, recipientID).Bind(2, teamID);
  st->Run();
}

size_t TzpKeptPacketRepository::KeptCount(const std::string& recipientID) {
  TzpServerDb::Sql st = db_.Prepare("SELECT COUNT(*) FROM kept_packets WHERE recipientID = ?1");
  st->Bind(1, recipientID);
  return st->Step() ? static_cast<size_t>(st->ColumnInt64(0)) : 0;
}
