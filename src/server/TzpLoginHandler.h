#pragma once
// Sessions on the messaging port: session globals (151), login and relogin (152, 154) checked on
// the password worker, eviction of an older session of the same user (155), going offline, and
// password change (160). Logic thread; the password checks wait their turn in the password
// queue, run on the worker and come back to the logic thread by session id.
//
// Failed logins back off per account and per address (TzpLoginThrottle); a connection that fails
// kMaxFailedLoginsPerConnection times is told so and closed. A successful reply carries, after
// its six fields, the token the file login (251) of this login must bring.
#include <cstdint>
#include <functional>
#include <string>

#include "server/TzpLoginThrottle.h"
#include "server/TzpPasswordQueue.h"

class TzpNetPacket;
class TzpOrganisationRepository;
class TzpReplySender;
class TzpPasswordWorker;
class TzpPresenceHandler;
class TzpServerLoop;
class TzpSessionRegistry;
struct TzpServerConfig;
struct TzpSession;

enum class TzpLoginKind { kLogin, kRelogin };

// What the messaging port does when a login or a check ends.
class TzpLoginEvents {
 public:
  virtual ~TzpLoginEvents() = default;
  // The session has just logged in: pushes what its client expects now.
  virtual void OnLoggedIn(TzpSession& s, TzpLoginKind kind) = 0;
  // The session's background check ended: serves what waited for it.
  virtual void OnCheckDone(TzpSession& s) = 0;
};

class TzpLoginHandler {
 public:
  // Texts of failed replies.
  static constexpr char kLoginFailedText[] = "帐号或密码错误";
  static constexpr char kBackedOffText[] = "登录失败次数过多，请稍后再试";
  static constexpr char kBusyText[] = "服务器忙，请稍后再试";
  static constexpr char kWrongOldPasswordText[] = "原密码错误";
  static constexpr char kEmptyPasswordText[] = "新密码不能为空";
  // Failed logins (wrong, or refused while backed off) after which the connection is closed.
  static constexpr uint32_t kMaxFailedLoginsPerConnection = 5;

  TzpLoginHandler(const TzpServerConfig& config, TzpOrganisationRepository& org, TzpSessionRegistry& sessions,
                  TzpServerLoop& loop, TzpPasswordWorker& passwords, TzpReplySender& sender,
                  TzpPresenceHandler& presence, TzpLoginEvents& events);

  void OnSessionGlobals(TzpSession& s);
  // Marks the session busy and checks the password in the background.
  void OnLogin(TzpSession& s, TzpNetPacket& p, TzpLoginKind kind);
  void OnChangePassword(TzpSession& s, TzpNetPacket& p);
  // The user of a closing or re-identified session goes offline, if it is still theirs.
  void GoOffline(TzpSession& s);

 private:
  // What a login names and where it comes from, carried through its check.
  struct Attempt {
    uint64_t sessionId = 0;
    TzpLoginKind kind = TzpLoginKind::kLogin;
    std::string loginCode, account, address, userID;
    int32_t status = 0;
  };

  // The attempt's turn in the password queue: the check for the worker, or nothing when the
  // session went or has been backed off meanwhile.
  std::function<void()> StartCheck(const Attempt& a, const std::string& hash, const std::string& password);
  void FinishLogin(const Attempt& a, bool ok);
  // Answers a login with a failed reply; a failure (not a busy server) counts against the
  // connection, which is closed after too many.
  void Refuse(TzpSession& s, TzpLoginKind kind, const std::string& loginCode, const char* text, bool failure);
  void FinishPasswordChange(uint64_t sessionId, const std::string& userID, const std::string& newHash,
                            const std::string& newPassword);
  // Tells the session its user logged in elsewhere and closes it after a grace.
  void Evict(TzpSession& s);

  const TzpServerConfig& config_;
  TzpOrganisationRepository& org_;
  TzpSessionRegistry& sessions_;
  TzpServerLoop& loop_;
  TzpReplySender& sender_;
  TzpPresenceHandler& presence_;
  TzpLoginEvents& events_;
  TzpLoginThrottle throttle_;
  TzpPasswordQueue checks_;
};
