#pragma once
// The organisation's users with their presence, loaded once per process from the users table of
// command 157 and kept current by commands 158 and 159. Owned by the client manager; UI thread
// only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/TzpFrameList.h"
#include "model/TzpUser.h"
#include "platform/ZpThreadChecker.h"

class TzpDataSet;
class TzpDepartMgr;
class TzpGlobalVars;
class TzpNetPacket;
class TzpPacketSender;
class TzpUiPorts;
class TBaseClientFrame;

using TzpUserMap = std::map<std::string, std::unique_ptr<TzpUser>>;  // owning, by userID
using TzpUserVector = std::vector<TzpUser*>;                         // arrival order, not owning

class TzpUserMgr {
 public:
  // Users are listed under their departments in `departs`; `globals` names the logged-in user and
  // takes the own status and info; requests go to `sender`; the own-user panel and the came-online
  // notice go to the main window of `ui` when one is registered. All must outlive this.
  TzpUserMgr(TzpDepartMgr& departs, TzpGlobalVars& globals, TzpPacketSender& sender, TzpUiPorts& ui)
      : departs_(departs), globals_(globals), sender_(sender), ui_(ui) {}
  TzpUserMgr(const TzpUserMgr&) = delete;
  TzpUserMgr& operator=(const TzpUserMgr&) = delete;

  bool Loaded() const { return loaded_; }

  // Replaces every user from a users table (userID, userName, departID, sign, headIndex,
  // sortIndex, status, admin), lists each under its department (loaded first), then
  // refreshes every frame. A repeated userID replaces the earlier user in place. Throws
  // TzpDataSetError, changing nothing, when a column is missing.
  void LoadFromDataSet(const TzpDataSet& dataset);
  void Clear();

  TzpUser* FindUser(const std::string& userID) const;
  // The logged-in user (UserID of the session globals), or null.
  TzpUser* GetMyself() const;
  std::string GetUserName(const std::string& userID) const;
  // userName + two spaces + sign; empty for an unknown user.
  std::string GetUserTitle(const std::string& userID) const;
  const TzpUserVector& Users() const { return users_; }

  // Command 159 from the server: text userID, text userName, int32 headIndex, text sign, int32
  // status. Updates a known user, tells the frames, and raises the came-online notice when the
  // old status was offline (0).
  void ApplyUserInfo(TzpNetPacket& packet);
  // Command 158 from the server, read by the client manager. The came-online notice is raised
  // when the old status was 0 or 6.
  void ApplyUserStatus(const std::string& userID, uint8_t status);

  // Right after login: local only; takes the own item out of every list.
  void SetMyStatus(uint8_t status);
  // The user picked a status: own record and session globals, own-user panel, then 158 is sent.
  void ChangeMyStatus(uint8_t status);
  // The own record's name, head index, sign and status go out as 159 and into the session globals.
  void SendMyInfo();

  // Registers the frame and calls its RefreshUsers(true) at once.
  void AddFrame(TBaseClientFrame* frame);
  void RemoveFrame(TBaseClientFrame* frame) { frames_.Remove(frame); }

 private:
  // Tells the frames of a changed user and raises the came-online notice when asked to.
  void UserChanged(TzpUser* user, bool cameOnline);
  void Store(std::unique_ptr<TzpUser> user);
  // The main window's own-user panel, when a main window is registered.
  void RefreshMyPanel();

  TzpDepartMgr& departs_;
  TzpGlobalVars& globals_;
  TzpPacketSender& sender_;
  TzpUiPorts& ui_;
  TzpUserMap map_;
  TzpUserVector users_;
  TzpFrameList frames_;
  bool loaded_ = false;
  zp::ZpThreadChecker thread_{"TzpUserMgr"};  // the UI thread
};
