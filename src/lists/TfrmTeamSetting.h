#pragma once
// "讨论组设置": a team's name and members. Present members stay; users added here (marked "*")
// become new members on "确定". UI thread.
#include "lists/TfrmMemberSetting.h"

class TfrmTeamSetting : public TfrmMemberSetting {
  Q_OBJECT

 public:
  // A known team lists its members as present. Any other ID, or an empty one (which becomes a new
  // UUID), is a new team: `name` and the users of `preset` fill it, every one of them new.
  TfrmTeamSetting(ZpListContext& ctx, const std::string& teamID, const std::string& name = std::string(),
                  const std::vector<std::string>& preset = {});

  // Runs the dialog modally; the team's ID after "确定", empty after "取消".
  static std::string Execute(ZpListContext& ctx, const std::string& teamID,
                             const std::string& name = std::string(),
                             const std::vector<std::string>& preset = {});

  const std::string& TeamID() const { return teamID_; }

 protected:
  bool CanDelete(int row) const override;
  void Reset() override;
  bool Save() override;
  QString AddedMark() const override { return QStringLiteral("*"); }

 private:
  std::string teamID_;
};
