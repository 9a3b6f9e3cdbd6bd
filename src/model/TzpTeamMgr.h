#pragma once
// The teams the logged-in user belongs to: the list the server sends after login (351), single
// teams (352), members leaving (354), and the user's own changes. Owned by the client manager;
// UI thread only.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "model/TzpFrameList.h"
#include "model/TzpTeam.h"
#include "platform/ZpThreadChecker.h"

class TzpClientData;
class TzpDataSet;
class TzpCompress;
class TzpNetPacket;
class TzpPacketSender;
class TzpUiPorts;
class TBaseClientFrame;

using TzpTeamMap = std::map<std::string, std::unique_ptr<TzpTeam>>;  // owning, by teamID

class TzpTeamMgr {
 public:
  // teamSortType value of the list sorted by message time.
  static constexpr int32_t kSortByTime = 3;

  // `data` holds the team list's sort option; requests go to `sender`; the chat handler and the
  // quit question are reached through `ui` when registered. All must outlive this.
  TzpTeamMgr(TzpClientData& data, TzpPacketSender& sender, TzpUiPorts& ui)
      : data_(data), sender_(sender), ui_(ui) {}
  TzpTeamMgr(const TzpTeamMgr&) = delete;
  TzpTeamMgr& operator=(const TzpTeamMgr&) = delete;

  bool Loaded() const { return loaded_; }

  // Command 351: teams (teamID, teamName, remark, lastTime) and members (teamID, userID,
  // sortIndex; rows of unknown teams are skipped) replace every team; then the frames are
  // refreshed. Throws TzpDataSetError when a block cannot be read or lacks a column; the teams are
  // then unchanged.
  void OnTeamList(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader);
  // Command 352 from the server: the first row of the first block is a team that takes the place of
  // one with its ID; the second block holds its members (userID, sortIndex). Then the frames are
  // refreshed and the chat handler shows the messages it held back for the team. An empty first
  // block answers the oldest request still open: the chat handler drops what it held for it.
  void OnTeam(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader);
  // Command 354 from the server: text teamID, text userID. The first member with the user leaves
  // the team and the chat handler is told; the frames are not refreshed.
  void OnMemberLeft(TzpNetPacket& packet);

  TzpTeam* FindTeam(const std::string& teamID) const;
  // Appends every team in teamID order.
  void GetTeams(TzpTeamList& out) const;
  // teamName + two spaces + remark; empty for an unknown team.
  std::string GetTeamTitle(const std::string& teamID) const;

  // Creates the team or renames it, appends the new members (each gets the team's ID), sends 353
  // with the new members and the whole team and returns true. An empty team ID or itemID of a new
  // member (a failed NewGuidText): false, nothing changed or sent.
  [[nodiscard]] bool SaveTeam(const std::string& teamID, const std::string& teamName,
                              TzpTeamItemVector newMembers);
  // Asks the user (through the main window); on Yes removes the team, sends 354 and returns true.
  // An unknown team, a No, or no main window to ask: false, nothing asked or sent.
  bool QuitTeam(std::string teamID);
  // Asks the server for one team (352), unless a request for it is still unanswered. A team list
  // (351, after each login) closes every request.
  void RequestTeam(const std::string& teamID);
  // After a message was sent to the team: its lastTime becomes now; the frames are refreshed when
  // the team list sorts by time.
  void TouchTeam(const std::string& teamID);

  // Registers the frame and calls its RefreshTeams at once.
  void AddFrame(TBaseClientFrame* frame);
  void RemoveFrame(TBaseClientFrame* frame) { frames_.Remove(frame); }

 private:
  void RefreshTeams();

  TzpClientData& data_;
  TzpPacketSender& sender_;
  TzpUiPorts& ui_;
  TzpTeamMap teams_;
  // Teams asked for with 352 and not answered yet, oldest first; the server answers in order.
  std::deque<std::string> requested_;
  TzpFrameList frames_;
  bool loaded_ = false;
  zp::ZpThreadChecker thread_{"TzpTeamMgr"};  // the UI thread
};
