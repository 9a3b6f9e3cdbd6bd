#pragma once
// What the core asks of the user interface. The GUI implements these with its windows, the
// headless client with JSON lines and fixed answers. All calls on the UI thread, except
// TzpFilePanel's, which come on network worker threads.
#include <cstdint>
#include <string>

class TzpUser;
class TzpTeam;
class TzpNetPacket;
class TzpCommUnit;
class TzpDataSet;
class TzpCompress;
class TzpEnhanceStream;

// The main window: login result, caption, own-user panel, message boxes, came-online notice.
class TzpMainUi {
 public:
  virtual ~TzpMainUi() = default;
  // After every login reply (and a socket error while logging in).
  virtual void LoginResult(bool success, const std::string& message) = 0;
  // A non-empty company name from the reply to 151: caption + "-" + name.
  virtual void CompanyLoaded(const std::string& company) = 0;
  // Own head picture, name, signature and status changed.
  virtual void RefreshMyPanel() = 0;
  // The account logged in elsewhere ("您的帐号已经在别处登录"); the GUI then restarts with -R.
  virtual void LoggedInElsewhere() = 0;
  // Reply to a password change: ok with the new password, or the server's error text.
  virtual void PasswordChangeResult(bool ok, const std::string& text) = 0;
  // "你确定要退出讨论组[name]吗？": true for Yes.
  virtual bool ConfirmQuitTeam(const std::string& teamName) = 0;
  // A user came online: sound and online reminder.
  virtual void NotifyUserOnline(TzpUser* user) = 0;
};

// The chat window's handlers of received commands and the calls the models make on it.
class TzpChatUi {
 public:
  virtual ~TzpChatUi() = default;
  virtual void OnChatMessage(TzpNetPacket& packet) = 0;                                           // 162
  virtual void OnOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) = 0;  // 163
  virtual void OnShake(TzpNetPacket& packet) = 0;                                                 // 165
  virtual void OnChatPicture(TzpNetPacket& packet, TzpEnhanceStream& work, bool team) = 0;        // 166, 356
  virtual void OnTeamMessage(TzpNetPacket& packet) = 0;                                           // 355
  virtual void OnTeamShake(TzpNetPacket& packet) = 0;                                             // 357
  // The team manager added a team asked for with 352: show the messages held back for it.
  virtual void FlushTeamBuffer(TzpTeam* team) = 0;
  // A member left a team.
  virtual void TeamMembersChanged(const std::string& teamID, const std::string& userID) = 0;
};

// The file panel: file-transfer commands (251..300) of either connection, on a worker thread, and
// the file sockets' results (messages of filetransfer/ZpFileCommands.h) on their threads. Reached
// through FilePanelPacket / FilePanelEvent (ZpClientGlobals.h).
class TzpFilePanel {
 public:
  virtual ~TzpFilePanel() = default;
  virtual void OnFilePacket(TzpCommUnit* unit, TzpNetPacket* packet) = 0;
  virtual void PostFileEvent(uint32_t message, const std::string& fileID, const std::string& text) = 0;
};
