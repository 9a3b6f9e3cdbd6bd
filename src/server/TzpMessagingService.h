#pragma once
// The messaging port: sessions, login, presence, chat relay, offline keeping, teams, contacts and
// the offers and answers of one-to-one file transfers.
// Runs on the logic thread. It trusts nothing a client claims: the sender of chat, shake and
// picture commands must be the session's user, team traffic goes only to and from members, and
// before login only 151, 157, 152, 154 and 452 are served; other packets wait (bounded) until
// the login on that connection succeeds and are dropped when it fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/TzpConnectionSink.h"
#include "server/TzpServerConfig.h"

class TzpDataSet;
class TzpNetPacket;
class TzpNetPacketAllocator;
class TzpPasswordWorker;
class TzpPayloadReader;
class TzpServerLoop;
class TzpServerStore;
class TzpSessionRegistry;
struct TzpSession;
struct TzpTeamRow;

class TzpMessagingService : public TzpConnectionSink {
 public:
  // Caps on what the network may send, in wire bytes.
  static constexpr size_t kMaxIdBytes = 64;
  static constexpr size_t kMaxNameBytes = 1024;
  static constexpr size_t kMaxPasswordBytes = 256;
  static constexpr size_t kMaxTransferNameBytes = 255;
  static constexpr size_t kMaxFileNameBytes = 1024;
  // Largest one-to-one file offered through the server, and the offers one user may have open
  // (beyond them the oldest is forgotten).
  static constexpr int64_t kMaxDirectFileBytes = int64_t(1) << 40;
  static constexpr size_t kMaxDirectOffersPerUser = 1000;
  // Names, signatures and remarks are kept to this many characters.
  static constexpr size_t kMaxNameChars = 100;
  // Packets that may wait for a login or a password check: per connection and in all.
  static constexpr size_t kMaxHeldPackets = 1000;
  static constexpr size_t kMaxHeldBytes = size_t(64) << 20;
  static constexpr size_t kMaxHeldBytesTotal = size_t(512) << 20;
  // An evicted connection gets this long to read its 155 before it is closed.
  static constexpr uint32_t kEvictGraceMs = 2000;

  // Texts of failed replies.
  static constexpr char kLoginFailedText[] = "帐号或密码错误";
  static constexpr char kWrongOldPasswordText[] = "原密码错误";
  static constexpr char kEmptyPasswordText[] = "新密码不能为空";

  TzpMessagingService(const TzpServerConfig& config, TzpServerStore& store, TzpSessionRegistry& sessions,
                      TzpServerLoop& loop, TzpPasswordWorker& passwords, TzpNetPacketAllocator& outgoing);

  void OnOpened(TzpCommUnit* unit) override;
  void OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) override;
  void OnClosed(TzpCommUnit* unit) override;

  // Closes idle connections and evicted ones whose grace has passed. Logic thread tick.
  void OnTick();

 private:
  void Dispatch(TzpSession& s, TzpNetPacket& p);
  void DispatchOnline(TzpSession& s, TzpNetPacket& p);
  void Hold(TzpSession& s, TzpNetPacket& p);
  void ReleaseHeld(TzpSession& s);
  void Drop(const TzpSession& s, const TzpNetPacket& p, const std::string& why);

  // Login and session (TzpMessagingLogin.cpp).
  void OnSessionGlobals(TzpSession& s);
  void OnLogin(TzpSession& s, TzpNetPacket& p, bool relogin);
  void FinishLogin(uint64_t sessionId, bool relogin, const std::string& loginCode, const std::string& userID,
                   bool ok, int32_t status);
  void OnChangePassword(TzpSession& s, TzpNetPacket& p);
  void FinishPasswordChange(uint64_t sessionId, const std::string& userID, const std::string& newHash,
                            const std::string& newPassword);
  void Evict(TzpSession& s);
  void GoOffline(TzpSession& s);

  // Presence (TzpMessagingPresence.cpp).
  void OnOrganisation(TzpSession& s);
  void OnStatus(TzpSession& s, TzpNetPacket& p);
  void OnUserInfo(TzpSession& s, TzpNetPacket& p);
  // Tells every presence listener but `except` what others now see of the user.
  void BroadcastStatus(const std::string& userID, int32_t visible, const TzpSession* except);
  // 158 for every other user: after a lost connection the client's view may be stale.
  void SendPresenceSnapshot(TzpSession& s);

  // One-to-one traffic (TzpMessagingChat.cpp).
  void OnChatMessage(TzpSession& s, TzpNetPacket& p);
  void OnShake(TzpSession& s, TzpNetPacket& p);
  void OnChatPicture(TzpSession& s, TzpNetPacket& p);
  // 163 with the kept messages (also when there are none, if `evenIfEmpty`), then their pictures.
  void DeliverKeptMessages(TzpSession& s, bool evenIfEmpty);
  // Relays to the target's session, or keeps the body for later (unless `keep` is false).
  void RelayToUser(const std::string& target, uint32_t command, std::string_view body,
                   const std::string& senderID, const std::string& msgID, bool keep);

  // Teams (TzpMessagingTeams.cpp).
  void SendTeamList(TzpSession& s);
  void SendTeam(TzpSession& s, const TzpTeamRow* team);
  void OnTeamRequest(TzpSession& s, TzpNetPacket& p);
  void OnSaveTeam(TzpSession& s, TzpNetPacket& p);
  void OnQuitTeam(TzpSession& s, TzpNetPacket& p);
  void OnTeamTraffic(TzpSession& s, TzpNetPacket& p);
  void DeliverKeptTeamTraffic(TzpSession& s);

  // One-to-one file offers, answers and cancellations (TzpMessagingFiles.cpp).
  void OnFileCommand(TzpSession& s, TzpNetPacket& p);

  // Contact groups and recent contacts (TzpMessagingContacts.cpp).
  void SendContactData(TzpSession& s);
  void OnContactCommand(TzpSession& s, TzpNetPacket& p);

  // Packets: built from the outgoing pool (header words 0), written and released.
  TzpNetPacket* Begin(uint32_t command, uint8_t success = 1);
  bool Send(TzpSession& s, TzpNetPacket* p);
  bool SendBody(TzpSession& s, uint32_t command, std::string_view body);
  void WriteTable(TzpNetPacket& p, const TzpDataSet& table);
  std::string Who(const TzpSession& s) const;

  const TzpServerConfig& config_;
  TzpServerStore& store_;
  TzpSessionRegistry& sessions_;
  TzpServerLoop& loop_;
  TzpPasswordWorker& passwords_;
  TzpNetPacketAllocator& outgoing_;
};

namespace zpserver {
// The text cut to at most maxChars characters, never inside one.
std::string ClampChars(const std::string& utf8, size_t maxChars);
}  // namespace zpserver
