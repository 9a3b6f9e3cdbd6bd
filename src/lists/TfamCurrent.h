#pragma once
// The open conversations of the chat window (lstCurrent: users kind 0, teams kind 1) and, below
// them, the members of the selected team (lstTeamMember, hidden until shown). UI thread.
#include "lists/TfamListBase.h"

class TfamCurrent : public TfamListBase {
  Q_OBJECT

 public:
  static constexpr int kUser = 0;
  static constexpr int kTeam = 1;
  static constexpr char kGroupID[] = "Current";
  static constexpr char kMemberGroupID[] = "Team";

  TfamCurrent(ZpListContext& ctx, QWidget* parent);

  // Adds a conversation unless it is listed; a known user or team only. True when listed after.
  bool AddUserChat(const std::string& userID, bool select);
  bool AddTeamChat(const std::string& teamID, bool select);
  bool SelectItem(const std::string& id);
  void SetNewMsg(const std::string& id, bool mark);
  // The selected conversation's user or team; empty when the selection is of the other kind.
  std::string SelectedUserID() const;
  std::string SelectedTeamID() const;
  void ShowMemberList(bool show);
  TzpHeadList* MemberList() const { return lstTeamMember_; }

  void RefreshUsers(bool resort) override;
  void UpdateUser(TzpUser* user, int kind) override;
  void RefreshTeams() override;

  // A conversation was selected (its ID and kind).
  std::function<void(const std::string& id, int kind)> OnSelected;

 private:
  void BuildMenus();
  void Selected(TzpHeadItem* item);
  void FillMembers();
  // Ends the conversation with `id` in the chat window and takes it off the list.
  void CloseConversation(const std::string& id);

  TzpHeadGroup* current_;
  TzpHeadList* lstTeamMember_;
  TzpHeadGroup* members_;
  QMenu* muUser_ = nullptr;
  QMenu* muTeam_ = nullptr;
};
