/*
 * Keeps the logged-in user's teams in a map keyed by teamID, updated from server packets and local
 * edits, each change ending with RefreshTeams on the registered frames. The full list replaces the
 * map, and a single team replaces one entry. Single-team requests queue in requested_, so an empty
 * answer, which names no team, is matched to the oldest open request. Requests go through the
 * packet sender, while the chat handler and main window are reached through the UI ports and may
 * be absent.
 */
#include "model/TzpTeamMgr.h"

#include <algorithm>

#include "foundation/TzpNetPacket.h"
#include "model/TBaseClientFrame.h"
#include "model/TzpTableReader.h"
#include "platform/ZpDateTime.h"
#include "ports/TzpPacketSender.h"
#include "ports/TzpUiPorts.h"
#include "storage/TzpClientData.h"

namespace {

// These are positions in the column lists given to TzpTableReader below, not the dataset's own
// column order.
enum TeamColumn : size_t { kTeamID, kTeamName, kTeamRemark, kTeamLastTime };
enum MemberColumn : size_t { kMemberTeamID, kMemberUserID, kMemberSortIndex };
enum OneTeamMemberColumn : size_t { kOneUserID, kOneSortIndex };

std::unique_ptr<TzpTeam> TeamFromRow(const TzpTableReader& table, size_t row) {
  auto t = std::make_unique<TzpTeam>();
  t->teamID = table.Text(row, kTeamID);
  t->teamName = table.Text(row, kTeamName);
  t->remark = table.Text(row, kTeamRemark);
  t->lastTime = table.DateTime(row, kTeamLastTime);
  return t;
}

std::unique_ptr<TzpTeamItem> Member(const std::string& teamID, std::string userID, int32_t sortIndex) {
  auto item = std::make_unique<TzpTeamItem>();
  item->teamID = teamID;
  item->userID = std::move(userID);
  item->sortIndex = sortIndex;
  return item;
}

}  // namespace

void TzpTeamMgr::OnTeamList(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Built apart from teams_, so a throw from either block leaves the current teams intact.
  TzpTeamMap teams;  // built aside and swapped in
  TzpTableReader::LoadBlock(scratch, packet, reader);
  {
    const TzpTableReader table(scratch, "teams", {"teamID", "teamName", "remark", "lastTime"});
    for (size_t row = 0; row < table.RowCount(); ++row) {
      std::unique_ptr<TzpTeam> t = TeamFromRow(table, row);
      // For a repeated teamID the last row is kept; members are attached only after every team row
      // is in, so they all go to that team.
      teams[t->teamID] = std::move(t);
    }
  }
  // The first reader's scope ends before scratch is reloaded, so no reader sees the other block's
  // rows.
  TzpTableReader::LoadBlock(scratch, packet, reader);
  {
    const TzpTableReader table(scratch, "team members", {"teamID", "userID", "sortIndex"});
    for (size_t row = 0; row < table.RowCount(); ++row) {
      auto it = teams.find(table.Text(row, kMemberTeamID));
      if (it == teams.end()) continue;
      it->second->items.push_back(
          Member(it->first, table.Text(row, kMemberUserID), table.Int32(row, kMemberSortIndex)));
    }
  }
  teams_.swap(teams);
  loaded_ = true;
  requested_.clear();  // asked on an earlier connection, answered by this list
  RefreshTeams();
}

void TzpTeamMgr::OnTeam(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpTableReader::LoadBlock(scratch, packet, reader);
  std::unique_ptr<TzpTeam> team;
  {
    const TzpTableReader table(scratch, "team", {"teamID", "teamName", "remark", "lastTime"});
    if (table.RowCount() == 0) {
      // No such team for us: the answer to the oldest open request (a team the server sends on
      // its own always has a row).
      if (requested_.empty()) return;
      // Requests are answered in order, so the front entry is the team this empty answer refers
      // to.
      const std::string teamID = std::move(requested_.front());
      requested_.pop_front();
      if (TzpChatHandler* chat = ui_.Chat()) chat->DropTeamBuffer(teamID);
      return;
    }
    team = TeamFromRow(table, 0);
  }
  // Every queued request for this ID is removed, so a later empty answer is not matched to it.
  std::erase(requested_, team->teamID);
  TzpTableReader::LoadBlock(scratch, packet, reader);
  {
    const TzpTableReader table(scratch, "team members", {"userID", "sortIndex"});
    for (size_t row = 0; row < table.RowCount(); ++row)
      team->items.push_back(
          Member(team->teamID, table.Text(row, kOneUserID), table.Int32(row, kOneSortIndex)));
  }
  // The pointer is taken before the move empties team; the map entry then owns the team and
  // replaces any earlier one.
  TzpTeam* stored = team.get();
  teams_[team->teamID] = std::move(team);
  RefreshTeams();
  if (TzpChatHandler* chat = ui_.Chat()) chat->FlushTeamBuffer(stored);
}

void TzpTeamMgr::OnMemberLeft(TzpNetPacket& packet) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Both texts are read before the lookup, so the packet is consumed even for an unknown team.
  const std::string teamID = packet.ReadText();
  const std::string userID = packet.ReadText();
  TzpTeam* t = FindTeam(teamID);
  if (!t) return;
  for (auto it = t->items.begin(); it != t->items.end(); ++it) {
    if ((*it)->userID != userID) continue;
    // Erasing invalidates it, so the loop returns at once, and later entries for the same user
    // stay.
    t->items.erase(it);
    if (TzpChatHandler* chat = ui_.Chat()) chat->TeamMembersChanged(teamID, userID);
    return;
  }
}

TzpTeam* TzpTeamMgr::FindTeam(const std::string& teamID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = teams_.find(teamID);
  return it == teams_.end() ? nullptr : it->second.get();
}

void TzpTeamMgr::GetTeams(TzpTeamList& out) const {
  ZP_ASSERT_ON_THREAD(thread_);
  for (const auto& [id, t] : teams_) out.push_back(t.get());
}

std::string TzpTeamMgr::GetTeamTitle(const std::string& teamID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  const TzpTeam* t = FindTeam(teamID);
  return t ? t->teamName + "  " + t->remark : std::string();
}

//   353: text teamID, text teamName, uint32 n, n x (text itemID, text userID),
//        then the whole team: text teamID, text teamName, uint32 reserved, text remark,
//        uint32 m, m x (text itemID, text userID)
bool TzpTeamMgr::SaveTeam(const std::string& teamID, const std::string& teamName,
                          TzpTeamItemVector newMembers) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Every check runs before any change, so a false return leaves the teams untouched and sends
  // nothing.
  if (teamID.empty()) return false;
  for (const auto& item : newMembers)
    if (item->itemID.empty()) return false;
  TzpTeam* t = FindTeam(teamID);
  if (t) {
    t->teamName = teamName;
  } else {
    auto created = std::make_unique<TzpTeam>();
    created->teamID = teamID;
    created->teamName = teamName;
    t = created.get();
    // A new team starts with no remark, no members and reserved 0, and the packet carries these
    // values as they are.
    teams_[teamID] = std::move(created);
  }
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdSaveTeam);
  // Example: a team holding 3 members that saves 2 new ones writes n = 2 here and m = 5 in the
  // whole-team part below.
  p->WriteText(t->teamID).WriteText(t->teamName).WriteUInt32(static_cast<uint32_t>(newMembers.size()));
  for (auto& item : newMembers) {
    item->teamID = t->teamID;
    p->WriteText(item->itemID).WriteText(item->userID);
    t->items.push_back(std::move(item));
  }
  // This part is written after the appends, so it already includes the new members.
  p->WriteText(t->teamID).WriteText(t->teamName).WriteUInt32(t->reserved).WriteText(t->remark);
  p->WriteUInt32(static_cast<uint32_t>(t->items.size()));
  for (const auto& item : t->items) p->WriteText(item->itemID).WriteText(item->userID);
  sender_.Send(std::move(p));
  RefreshTeams();
  return true;
}

bool TzpTeamMgr::QuitTeam(std::string teamID) {
  ZP_ASSERT_ON_THREAD(thread_);
  const TzpTeam* t = FindTeam(teamID);
  TzpMainUi* mainUi = ui_.MainUi();
  if (!t || !mainUi) return false;
  // The question is modal: packets handled meanwhile may replace the team, so nothing of it is held.
  const std::string teamName = t->teamName;
  if (!mainUi->ConfirmQuitTeam(teamName)) return false;
  // The team may already be gone after the modal question; the frames are refreshed only when
  // something was erased, but the request is sent either way.
  if (teams_.erase(teamID)) RefreshTeams();
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdQuitTeam);
  p->WriteText(teamID);
  sender_.Send(std::move(p));
  return true;
}

void TzpTeamMgr::RequestTeam(const std::string& teamID) {
  ZP_ASSERT_ON_THREAD(thread_);
  // A team that is still awaiting an answer is not asked for again, so each queued entry matches
  // exactly one request sent.
  if (std::find(requested_.begin(), requested_.end(), teamID) != requested_.end()) return;
  requested_.push_back(teamID);
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdTeam);
  p->WriteText(teamID);
  sender_.Send(std::move(p));
}

void TzpTeamMgr::TouchTeam(const std::string& teamID) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpTeam* t = FindTeam(teamID);
  if (!t) return;
  t->lastTime = zp::Now();
  if (data_.Get(zpParam::kTeamSortType) == kSortByTime) RefreshTeams();
}

void TzpTeamMgr::AddFrame(TBaseClientFrame* frame) {
  ZP_ASSERT_ON_THREAD(thread_);
  frames_.Add(frame);
  frame->RefreshTeams();
}

void TzpTeamMgr::RefreshTeams() {
  // Runs over a snapshot, so a frame that removes itself or another frame during its refresh is
  // handled.
  frames_.ForEach([](TBaseClientFrame* f) { f->RefreshTeams(); });
}
