#pragma once
// Sessions on the messaging port: session globals (151), login and relogin (152, 154) checked on
// the password worker, eviction of an older session of the same user (155), going offline, and
// password change (160). Logic thread; the password checks run on the worker and come back to
// the logic thread by session id.
#include <cstdint>
#include <string>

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
  static constexpr char kWrongOldPasswordText[] = "原密码错误";
  static constexpr char kEmptyPasswordText[] = "新密码不能为空";

  TzpLoginHandler(const TzpServerConfig& config, TzpOrganisationRepository& org, TzpSessionRegistry& sessions,
                  TzpServerLoop& loop, TzpPasswordWorker& passwords, TzpReplySender& sender,
                  TzpPresenceHandler& presence, TzpLoginEvents& events)
      : config_(config),
        org_(org),
        sessions_(sessions),
        loop_(loop),
        passwords_(passwords),
        sender_(sender),
        presence_(presence),
        events_(events) {}

  void OnSessionGlobals(TzpSession& s);
  // Marks the session busy and checks the password in the background.
  void OnLogin(TzpSession& s, TzpNetPacket& p, TzpLoginKind kind);
  void OnChangePassword(TzpSession& s, TzpNetPacket& p);
  // The user of a closing or re-identified session goes offline, if it is still theirs.
  void GoOffline(TzpSession& s);

 private:
  void FinishLogin(uint64_t sessionId, TzpLoginKind kind, const std::string& loginCode,
                   const std::string& userID, bool ok, int32_t status);
  void FinishPasswordChange(uint64_t sessionId, const std::string& userID, const std::string& newHash,
                            const std::string& newPassword);
  // Tells the session its user logged in elsewhere and closes it after a grace.
  void Evict(TzpSession& s);

  const TzpServerConfig& config_;
  TzpOrganisationRepository& org_;
  TzpSessionRegistry& sessions_;
  TzpServerLoop& loop_;
  TzpPasswordWorker& passwords_;
  TzpReplySender& sender_;
  TzpPresenceHandler& presence_;
  TzpLoginEvents& events_;
};
