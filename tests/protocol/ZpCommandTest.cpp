/*
 * Tests the command table and its lookups. The whole table must match a documented map of codes to
 * connections, with no code and no name appearing twice. Sample commands must agree in both
 * directions between enum, code and name. An unknown code must give null from the finder and its
 * decimal as its name. The file-range predicate is checked at its boundaries, the chunk predicate
 * on one command each way, and CommandOf must read the command set on a packet.
 */
#include "protocol/ZpCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "foundation/TzpNetPacket.h"

namespace {

// The command table as the protocol documents it: code -> connection.
const std::map<uint32_t, ZpChannel> kDocumented = {
    {151, ZpChannel::kMessaging}, {152, ZpChannel::kMessaging}, {154, ZpChannel::kMessaging},
    {155, ZpChannel::kMessaging}, {157, ZpChannel::kMessaging}, {158, ZpChannel::kMessaging},
    {159, ZpChannel::kMessaging}, {160, ZpChannel::kMessaging}, {162, ZpChannel::kMessaging},
    {163, ZpChannel::kMessaging}, {165, ZpChannel::kMessaging}, {166, ZpChannel::kMessaging},
    {251, ZpChannel::kFile},      {270, ZpChannel::kFile},      {271, ZpChannel::kFile},
    {272, ZpChannel::kFile},      {273, ZpChannel::kFile},      {276, ZpChannel::kFile},
    {277, ZpChannel::kFile},      {280, ZpChannel::kFile},      {281, ZpChannel::kFile},
    {282, ZpChannel::kFile},      {283, ZpChannel::kFile},      {284, ZpChannel::kFile},
    {285, ZpChannel::kFile},      {286, ZpChannel::kFile},      {287, ZpChannel::kFile},
    {288, ZpChannel::kFile},      {290, ZpChannel::kFile},      {291, ZpChannel::kFile},
    {292, ZpChannel::kFile},      {293, ZpChannel::kFile},      {294, ZpChannel::kFile},
    {295, ZpChannel::kFile},      {296, ZpChannel::kFile},      {297, ZpChannel::kFile},
    {298, ZpChannel::kFile},      {301, ZpChannel::kDatagram},  {302, ZpChannel::kDatagram},
    {303, ZpChannel::kDatagram},  {304, ZpChannel::kDatagram},  {305, ZpChannel::kDatagram},
    {351, ZpChannel::kMessaging}, {352, ZpChannel::kMessaging}, {353, ZpChannel::kMessaging},
    {354, ZpChannel::kMessaging}, {355, ZpChannel::kMessaging}, {356, ZpChannel::kMessaging},
    {357, ZpChannel::kMessaging}, {401, ZpChannel::kMessaging}, {402, ZpChannel::kMessaging},
    {403, ZpChannel::kMessaging}, {404, ZpChannel::kMessaging}, {405, ZpChannel::kMessaging},
    {406, ZpChannel::kMessaging}, {407, ZpChannel::kMessaging}, {452, ZpChannel::kBoth},
};

// The table is rebuilt into a map: a false second from emplace or insert means a repeated code or
// name. Comparing the whole map with kDocumented then catches any missing, extra or misrouted
// code.
TEST(ZpCommand, TableHasEveryDocumentedCodeOnItsConnection) {
  std::map<uint32_t, ZpChannel> table;
  std::set<std::string_view> names;
  for (const ZpCommandInfo& row : CommandTable()) {
    EXPECT_TRUE(table.emplace(Code(row.code), row.channel).second) << "code twice: " << Code(row.code);
    EXPECT_TRUE(names.insert(row.name).second) << "name twice: " << row.name;
  }
  EXPECT_EQ(table, kDocumented);
}

TEST(ZpCommand, NamesAndFileRange) {
  struct Case {
    ZpCommand cmd;
    uint32_t code;
    const char* name;
  };
  for (const Case& c :
       {Case{ZpCommand::cmdLogin, 152, "cmdLogin"}, Case{ZpCommand::cmdFileLogin, 251, "cmdFileLogin"},
        Case{ZpCommand::cmdTeamFileList, 298, "cmdTeamFileList"},
        Case{ZpCommand::cmdUdpFileAck, 305, "cmdUdpFileAck"},
        Case{ZpCommand::cmdHeartbeat, 452, "cmdHeartbeat"}}) {
    // Each case is checked both ways: the enum gives the code, and the code gives back the name
    // and the same enum through FindCommand.
    EXPECT_EQ(Code(c.cmd), c.code);
    EXPECT_EQ(CommandName(c.code), c.name);
    ASSERT_NE(FindCommand(c.code), nullptr);
    EXPECT_EQ(FindCommand(c.code)->code, c.cmd);
  }
  // 153 sits between the documented 152 and 154 and is absent from the table, so lookup gives null
  // and the name falls back to the number as text.
  EXPECT_EQ(FindCommand(153), nullptr);
  EXPECT_EQ(CommandName(153), "153");
  // The file panel takes 251..300 whatever they are; 301..305 and the heartbeat go to the manager.
  for (uint32_t code : {250u, 301u, 305u, 452u}) EXPECT_FALSE(IsFileCommand(code)) << code;
  // 299 and 300 are not in kDocumented yet still count as file commands, so the predicate goes by
  // the range 251..300 rather than by the table.
  for (uint32_t code : {251u, 276u, 299u, 300u}) EXPECT_TRUE(IsFileCommand(code)) << code;
  EXPECT_TRUE(IsChunkCommand(Code(ZpCommand::cmdTeamFileChunk)));
  EXPECT_FALSE(IsChunkCommand(Code(ZpCommand::cmdFileOffer)));
}

// The packet has only had its command set and no payload written, yet CommandOf still reads the
// command from the header.
TEST(ZpCommand, CommandOfReadsTheHeader) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.SetCommand(Code(ZpCommand::cmdTeamShake));
  EXPECT_EQ(CommandOf(p), ZpCommand::cmdTeamShake);
}

}  // namespace
